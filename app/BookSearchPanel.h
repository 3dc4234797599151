#pragma once

// The whole-book search panel: a search field, a progress indication while
// the book's index is built, and the pages found, each with its title and a
// snippet with the words marked. Written against GTK's C API and owning its
// widgets; the window that holds it puts Widget() over the browser area, as
// it does the find bar, and wires its two callbacks.
//
// How the main window uses it: the panel lies in the browser area's overlay
// (top right, over the page, as the find bar lies at the bottom); Ctrl+Shift+F
// calls Open(), the find bar's "whole book" control OpenWithWords() with the
// find bar's text; OnOpenResult navigates to the page as a link in the book
// would and, once the page has loaded, runs the find bar on `words`, so the
// first occurrence is highlighted and F3 or Enter go on to the next; OnClosed
// gives the keyboard back to the page.
//
// The index is built at the first opening on a worker thread; progress and
// the finished index come back through the main loop, as do the answers to
// queries, which also run on worker threads. The window never waits for
// either, except that destroying the panel stops a build and waits for the
// page being read.

#include <gtk/gtk.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quire {

struct Book;

namespace search {
class BookIndex;
struct SearchResults;
}

class BookSearchPanel {
public:
    // The book must outlive the panel.
    explicit BookSearchPanel(const Book& book);
    ~BookSearchPanel();
    BookSearchPanel(const BookSearchPanel&) = delete;
    BookSearchPanel& operator=(const BookSearchPanel&) = delete;

    // The panel's outermost widget; hidden until Open().
    GtkWidget* Widget() const { return m_root; }

    // Shows the panel with the keyboard in its field, its text selected;
    // starts building the index the first time.
    void Open();
    // Opens the panel looking for words: the find bar's control that widens
    // its search to the whole book hands over the find bar's text.
    void OpenWithWords(const std::string& words);
    // Hides the panel and raises OnClosed.
    void Close();
    bool IsOpen() const;

    // A page chosen (Enter or a click): its path as the browser asks for it
    // ("/chapters/one.html") and the text to find on it, the first word found
    // as the page spells it, so the find bar can go to it.
    std::function<void(const std::string& path, const std::string& words)> OnOpenResult;
    std::function<void()> OnClosed;

    // What the panel shows, read from its widgets: for tests and tools.
    std::vector<std::string> ListedTitles() const;
    std::string StatusText() const;
    bool IndexReady() const { return m_index != nullptr; }
    // How many answers to queries the panel has shown so far.
    size_t AnswersShown() const { return m_answersShown; }
    // The words the answer shown last was for.
    const std::string& ShownQuery() const { return m_shownQuery; }

    // How many pages the list shows at most.
    static constexpr size_t MaxListed = 50;

private:
    struct Link;
    struct QueryJob;

    void BuildWidgets();
    void StartBuilding();
    void OnBuildProgress(size_t done, size_t total);
    void OnIndexBuilt(std::shared_ptr<const search::BookIndex> index, const std::string& failure);
    void OnTextChanged();
    void StartQuery();
    void OnQueryAnswered(size_t generation, const std::string& query, search::SearchResults& results);
    void ShowResults(const std::string& query, const search::SearchResults& results);
    void ClearList();
    void ShowStatus(const std::string& text);
    void OpenRow(GtkListBoxRow* row);
    std::string QueryText() const;

    // Signal handlers, connected in BuildWidgets.
    void OnSearchChanged(GtkSearchEntry*);
    void OnStopSearch(GtkSearchEntry*);
    void OnActivate(GtkEntry*);
    void OnRowActivated(GtkListBox*, GtkListBoxRow*);
    void OnCloseClicked(GtkButton*);
    gboolean OnKeyPress(GtkWidget* from, GdkEventKey* event);

    const Book& m_book;
    GtkWidget* m_root = nullptr;
    GtkWidget* m_entry = nullptr;
    GtkWidget* m_closeButton = nullptr;
    GtkWidget* m_status = nullptr;
    GtkWidget* m_progress = nullptr;
    GtkWidget* m_scroller = nullptr;
    GtkWidget* m_list = nullptr;

    std::shared_ptr<Link> m_link;
    std::jthread m_builder;
    bool m_buildStarted = false;
    std::string m_buildFailure;
    std::shared_ptr<const search::BookIndex> m_index;
    // Answers to older queries than the latest are dropped when they arrive.
    size_t m_queryGeneration = 0;
    size_t m_answersShown = 0;
    std::string m_shownQuery;
};

}
