#pragma once

#include "Web.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

namespace quire {

// The find bar at the bottom of the browser area: a search field, the steps
// to the previous and next match, the match count and a close button. The
// search does not wrap round: at the last match the count says so, and the
// next step stays where it is.
class FindBar : public Gtk::Box {
public:
    explicit FindBar(Web&);
    FindBar(const FindBar&) = delete;
    FindBar& operator=(const FindBar&) = delete;

    // Shows the bar with its text selected and the keyboard in its field.
    void Open();
    // Hides the bar and takes the matches' highlight away.
    void Close();
    bool IsOpen() const { return get_visible(); }
    // Step to the next or previous match; with the bar closed they open it.
    void Next();
    void Previous();

    Gtk::Entry SearchField;
    Gtk::Button PreviousButton;
    Gtk::Button NextButton;
    // "2 of 3 matches", "No matches", ...
    Gtk::Label MatchCount;
    Gtk::Button CloseButton;

    // The bar closed: the page may take the keyboard back.
    std::function<void()> OnClosed;

private:
    enum class Step {
        Search,
        Next,
        Previous,
    };

    void ConnectHandlers();
    void OnTextChanged();
    bool OnFieldKeyPress(GdkEventKey*);
    void OnFindStep(bool found);
    void OnMatchesCounted(unsigned matches);
    void ShowCount();

    Web& m_web;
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
