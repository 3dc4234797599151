#pragma once

#include "GObjectRef.h"
#include "Web.h"

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quire {

// The find bar at the bottom of the browser area: a search entry, the steps
// to the previous and next match, the match count and a close button. The
// search does not wrap round: at the last match the count says so, and the
// next step stays where it is.
class FindBar {
public:
    explicit FindBar(Web&);
    ~FindBar();
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    GtkWidget* Widget() const { return m_bar.Get(); }
    GtkWidget* SearchField() const { return m_searchField; }
    GtkWidget* WholeBookButton() const { return m_wholeBookButton; }
    // "2 of 3 matches", "No matches", ...
    std::string MatchCount() const { return gtk_label_get_text(GTK_LABEL(m_matchCount)); }

    // Shows the bar with its text selected and the keyboard in its field.
    void Open();
    // Hides the bar and takes the matches' highlight away.
    void Close();
    bool IsOpen() const { return gtk_widget_get_visible(m_bar.Get()); }
    // Opens the bar on the text and finds its first match on the page shown,
    // as typing it would: a page opened from the book search shows its words.
    void OpenAndFind(const std::string& text);
    // Step to the next or previous match; with the bar closed they open it.
    void Next();
    void Previous();

    // The bar closed: the page may take the keyboard back.
    std::function<void()> OnClosed;
    // The "whole book" control: the search widens to every page, with the bar's text.
    std::function<void(const std::string& text)> OnSearchWholeBook;

private:
    enum class Step {
        Search,
        Next,
        Previous,
    };

    void Build();
    void ConnectSignals();
    std::string SearchText() const;
    void OnTextChanged(GtkEditable*);
    void OnFieldActivated(GtkEntry*);
    void OnNextMatch(GtkSearchEntry*);
    void OnPreviousMatch(GtkSearchEntry*);
    void OnStopSearch(GtkSearchEntry*);
    void OnPreviousClicked(GtkButton*);
    void OnNextClicked(GtkButton*);
    void OnCloseClicked(GtkButton*);
    void OnWholeBookClicked(GtkButton*);
    void OnFindStep(bool found);
    void OnMatchesCounted(unsigned matches);
    void ShowCount();

    Web& m_web;
    GObjectRef<GtkWidget> m_bar;
    GtkWidget* m_searchField = nullptr;
    GtkWidget* m_previousButton = nullptr;
    GtkWidget* m_nextButton = nullptr;
    GtkWidget* m_matchCount = nullptr;
    GtkWidget* m_wholeBookButton = nullptr;
    GtkWidget* m_closeButton = nullptr;
    Step m_pendingStep = Step::Search;
    unsigned m_matches = 0;
    // The match shown, counted from 1; 0 for none.
    unsigned m_current = 0;
    // A step went past the first or last match: the text says so.
    const char* m_edge = nullptr;
};

// The count as the bar shows it.
std::string MatchCountText(const std::string& searchText, unsigned current, unsigned matches, const char* edge);

}
