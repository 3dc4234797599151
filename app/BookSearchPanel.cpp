/*
 * Builds the search panel's widgets, indexes the book once on a worker thread and turns edits of
 * the field into searches whose hits become list rows. Open starts the build; OnIndexBuilt stores
 * the index and runs the first query on whatever the field holds by then. After that, StartQuery
 * sends a QueryJob to a worker, and its answer passes through OnQueryAnswered to ShowResults.
 * Widgets and members are touched on the main loop only: workers hold the shared Link and post
 * their news through it. A generation number keeps a late answer from replacing a newer one.
 */
#include "BookSearchPanel.h"

#include "Book.h"
#include "BookIndex.h"
#include "GlibOwners.h"
#include "SignalConnection.h"

#include <atomic>
#include <exception>

namespace quire {

namespace {

constexpr const char* EntryName = "Search the whole book";
constexpr const char* ListName = "Pages found";
constexpr const char* CloseName = "Close the book search";
constexpr const char* TypeWordsText = "Type the words to look for";

// Runs once: returning G_SOURCE_REMOVE drops the source, and GLib then frees the function through
// DeletePostedWork.
gboolean RunPostedWork(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void DeletePostedWork(gpointer data)
{
    delete static_cast<std::function<void()>*>(data);
}

// Runs work on the main loop; it owns the work until then.
void PostToMainLoop(std::function<void()> work)
{
    // g_idle_add_full may be called from a worker thread. The default priority puts the work ahead
    // of GTK's redraws, which an ordinary idle callback would wait behind.
    g_idle_add_full(G_PRIORITY_DEFAULT, GuardedCallback<&RunPostedWork>, new std::function<void()>(std::move(work)),
        &DeletePostedWork);
}

std::string Escaped(std::string_view text)
{
    // The length is passed because a string_view need not end in a null byte.
    return OwnedText(g_markup_escape_text(text.data(), static_cast<gssize>(text.size()))).String();
}

// The snippet as Pango markup, its words in bold.
std::string SnippetMarkup(const search::Snippet& snippet)
{
    std::string markup;
    size_t at = 0;
    // Marks have to be in ascending order and must not overlap, since each plain stretch runs from
    // the last mark's end to the next one's start. "a cat sat" with a mark from 2 to 5 gives "a
    // <b>cat</b> sat". Each piece is escaped by itself, so the offsets still count in the
    // unescaped text.
    for (const auto& mark : snippet.Marks) {
        markup += Escaped(std::string_view(snippet.Text).substr(at, mark.Begin - at));
        markup += "<b>" + Escaped(std::string_view(snippet.Text).substr(mark.Begin, mark.End - mark.Begin)) + "</b>";
        at = mark.End;
    }
    return markup + Escaped(std::string_view(snippet.Text).substr(at));
}

void SetAccessibleName(GtkWidget* widget, const std::string& name)
{
    atk_object_set_name(gtk_widget_get_accessible(widget), name.c_str());
}

// The markup is parsed as it stands, so callers escape book text first; a bare "&" or "<" would
// make Pango reject it.
GtkWidget* MarkupLabel(const std::string& markup, bool wrap)
{
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    // Labels that wrap would ask for the whole text on one line; a width in
    // characters gives the overlay the height they need.
    gtk_label_set_max_width_chars(GTK_LABEL(label), 56);
    if (wrap) {
        gtk_label_set_width_chars(GTK_LABEL(label), 56);
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
        // The limit of three lines takes effect only while the label both wraps and ellipsizes.
        gtk_label_set_lines(GTK_LABEL(label), 3);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    } else {
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    }
    return label;
}

std::string PagesText(size_t count)
{
    return count == 1 ? "1 page" : std::to_string(count) + " pages";
}

}

// What the worker threads and queued callbacks reach the panel through:
// cleared when the panel goes, so late arrivals find no panel and stop.
struct BookSearchPanel::Link {
    // Set, cleared and read on the main loop only, so it needs no lock; the flag below is shared
    // with the build thread and is atomic.
    BookSearchPanel* Panel = nullptr;
    // A progress report is waiting in the main loop; the next is not queued.
    std::atomic<bool> ProgressQueued { false };
};

// One query on its way to a worker and back. StartQuery fills in the question, Run writes Results
// or Failure, and Answered reads them once the task has returned. Its share of the index keeps
// that alive even if the panel goes while the search runs.
struct BookSearchPanel::QueryJob {
    std::shared_ptr<Link> PanelLink;
    std::shared_ptr<const search::BookIndex> Index;
    std::string Query;
    size_t Generation = 0;
    search::SearchResults Results;
    // What the search on the worker thread threw, reported on the main loop.
    std::exception_ptr Failure;

    static void Run(GTask* running, gpointer, gpointer data, GCancellable*);
    static void Answered(GObject*, GAsyncResult* result, gpointer);
    static void Delete(gpointer data) { delete static_cast<QueryJob*>(data); }
};

// On a worker thread: nothing may escape to GLib's thread pool, and the
// error report belongs to the main loop, so the error travels with the answer.
void BookSearchPanel::QueryJob::Run(GTask* running, gpointer, gpointer data, GCancellable*)
{
    auto* asked = static_cast<QueryJob*>(data);
    try {
        asked->Results = asked->Index->Search(asked->Query, MaxListed);
    } catch (...) {
        asked->Failure = std::current_exception();
    }
    g_task_return_boolean(running, TRUE);
}

void BookSearchPanel::QueryJob::Answered(GObject*, GAsyncResult* result, gpointer)
{
    // The task owns the job, so the references passed to the panel below last only for this call.
    auto* answered = static_cast<QueryJob*>(g_task_get_task_data(G_TASK(result)));
    // Thrown again here, on the main loop, for the GuardedCallback wrapper that StartQuery put
    // around this function.
    if (answered->Failure)
        std::rethrow_exception(answered->Failure);
    if (answered->PanelLink->Panel)
        answered->PanelLink->Panel->OnQueryAnswered(answered->Generation, answered->Query, answered->Results);
}

BookSearchPanel::BookSearchPanel(const Book& book) : m_book(book), m_link(std::make_shared<Link>())
{
    m_link->Panel = this;
    BuildWidgets();
}

BookSearchPanel::~BookSearchPanel()
{
    // Cleared before anything else, so that callbacks already queued on the main loop find no
    // panel. The join then makes sure the build thread has stopped reading the book before the
    // caller can destroy it.
    m_link->Panel = nullptr;
    if (m_builder.joinable()) {
        m_builder.request_stop();
        m_builder.join();
    }
    gtk_widget_destroy(m_root);
    g_object_unref(m_root);
}

void BookSearchPanel::BuildWidgets()
{
    m_root = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    // Takes a reference of the panel's own, so the root survives removal from its container; the
    // destructor gives it back after destroying the widget.
    g_object_ref_sink(m_root);
    gtk_widget_set_name(m_root, "book-search-panel");
    gtk_style_context_add_class(gtk_widget_get_style_context(m_root), GTK_STYLE_CLASS_BACKGROUND);
    gtk_container_set_border_width(GTK_CONTAINER(m_root), 6);
    gtk_widget_set_size_request(m_root, 420, -1);
    SetAccessibleName(m_root, "Book search");

    GtkWidget* top = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    m_entry = gtk_search_entry_new();
    gtk_entry_set_placeholder_text(GTK_ENTRY(m_entry), EntryName);
    gtk_widget_set_tooltip_text(m_entry, EntryName);
    SetAccessibleName(m_entry, EntryName);
    gtk_widget_set_hexpand(m_entry, TRUE);
    m_closeButton = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
    gtk_button_set_relief(GTK_BUTTON(m_closeButton), GTK_RELIEF_NONE);
    gtk_widget_set_tooltip_text(m_closeButton, CloseName);
    SetAccessibleName(m_closeButton, CloseName);
    gtk_box_pack_start(GTK_BOX(top), m_entry, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(top), m_closeButton, FALSE, FALSE, 0);

    m_status = gtk_label_new(TypeWordsText);
    gtk_label_set_xalign(GTK_LABEL(m_status), 0);
    gtk_label_set_line_wrap(GTK_LABEL(m_status), TRUE);
    // Screen readers announce what the status says as it changes.
    atk_object_set_role(gtk_widget_get_accessible(m_status), ATK_ROLE_STATUSBAR);
    m_progress = gtk_progress_bar_new();
    SetAccessibleName(m_progress, "Search preparation");
    // Keeps the show_all on the root below from showing the bar; StartBuilding shows it when there
    // is progress to report.
    gtk_widget_set_no_show_all(m_progress, TRUE);

    m_list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(m_list), GTK_SELECTION_BROWSE);
    SetAccessibleName(m_list, ListName);
    m_scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(m_scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_min_content_height(GTK_SCROLLED_WINDOW(m_scroller), 120);
    gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(m_scroller), 420);
    // Lets the scroller grow with its rows, from 120 up to 420 pixels, before it starts to scroll.
    gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(m_scroller), TRUE);
    gtk_container_add(GTK_CONTAINER(m_scroller), m_list);

    gtk_box_pack_start(GTK_BOX(m_root), top, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_root), m_status, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_root), m_progress, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(m_root), m_scroller, TRUE, TRUE, 0);
    gtk_widget_show_all(m_root);
    gtk_widget_hide(m_scroller);
    // The window's own show_all must not show the panel before it is opened.
    gtk_widget_hide(m_root);
    gtk_widget_set_no_show_all(m_root, TRUE);

    // GTK sends "search-changed" a short moment after the last edit, so quick typing does not
    // start a search for each letter.
    ConnectSignal<&BookSearchPanel::OnSearchChanged>(m_entry, "search-changed", this);
    ConnectSignal<&BookSearchPanel::OnStopSearch>(m_entry, "stop-search", this);
    ConnectSignal<&BookSearchPanel::OnActivate>(m_entry, "activate", this);
    ConnectSignal<&BookSearchPanel::OnKeyPress>(m_entry, "key-press-event", this);
    ConnectSignal<&BookSearchPanel::OnKeyPress>(m_list, "key-press-event", this);
    // Escape from anywhere else in the panel, the close button included.
    ConnectSignal<&BookSearchPanel::OnKeyPress>(m_root, "key-press-event", this);
    ConnectSignal<&BookSearchPanel::OnRowActivated>(m_list, "row-activated", this);
    ConnectSignal<&BookSearchPanel::OnCloseClicked>(m_closeButton, "clicked", this);
}

void BookSearchPanel::Open()
{
    gtk_widget_show(m_root);
    gtk_widget_grab_focus(m_entry);
    gtk_editable_select_region(GTK_EDITABLE(m_entry), 0, -1);
    // The build is started once in the panel's life; after a failure, opening again does not retry
    // it.
    if (!m_buildStarted)
        StartBuilding();
}

void BookSearchPanel::OpenWithWords(const std::string& words)
{
    // Setting a new text raises "search-changed" just as typing does, so no query is started here.
    gtk_entry_set_text(GTK_ENTRY(m_entry), words.c_str());
    Open();
}

void BookSearchPanel::Close()
{
    // Escape, the close button and the window may each ask; only the call that really hides the
    // panel raises OnClosed.
    if (!IsOpen())
        return;
    gtk_widget_hide(m_root);
    if (OnClosed)
        OnClosed();
}

bool BookSearchPanel::IsOpen() const
{
    return gtk_widget_get_visible(m_root);
}

void BookSearchPanel::StartBuilding()
{
    m_buildStarted = true;
    ShowStatus("Preparing the search\xE2\x80\xA6");
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_progress), 0);
    gtk_widget_show(m_progress);
    // The thread takes a share of the link and a reference to the book, but never the panel
    // itself, which it reaches only inside work posted to the main loop.
    m_builder = std::jthread([link = m_link, &book = m_book](std::stop_token stop) {
        std::shared_ptr<const search::BookIndex> index;
        std::string failure;
        // An exception leaving the thread's function would end the program, so each one is turned
        // into text for OnIndexBuilt.
        try {
            auto built = search::BookIndex::Build(
                book,
                [&link](const search::BuildProgress& progress) {
                    // exchange returns the old value: true means a report is still waiting, so
                    // this one is dropped. However fast pages are read, at most one report is
                    // queued.
                    if (link->ProgressQueued.exchange(true))
                        return;
                    PostToMainLoop([link, progress] {
                        // Lowered before the report is shown, so the worker can queue the next
                        // one.
                        link->ProgressQueued = false;
                        if (link->Panel)
                            link->Panel->OnBuildProgress(progress.PagesDone, progress.PageCount);
                    });
                },
                stop);
            // A stop is requested only by the destructor, which has cleared the link by then, so
            // there is no one to tell.
            if (!built)
                return;
            index = std::make_shared<const search::BookIndex>(std::move(*built));
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "an unknown error";
        }
        PostToMainLoop([link, index, failure] {
            if (link->Panel)
                link->Panel->OnIndexBuilt(index, failure);
        });
    });
}

void BookSearchPanel::OnBuildProgress(size_t done, size_t total)
{
    // A total of zero would divide by zero below. Otherwise 30 pages of 120 set the bar to 0.25.
    if (m_index || total == 0)
        return;
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(m_progress), static_cast<double>(done) / static_cast<double>(total));
    ShowStatus("Preparing the search: page " + std::to_string(done) + " of " + std::to_string(total) + "\xE2\x80\xA6");
}

void BookSearchPanel::OnIndexBuilt(std::shared_ptr<const search::BookIndex> index, const std::string& failure)
{
    gtk_widget_hide(m_progress);
    if (!index) {
        // Kept so that StartQuery leaves the error in the status line when the reader goes on
        // typing.
        m_buildFailure = failure;
        ShowStatus("The search cannot read this book: " + failure);
        return;
    }
    m_index = std::move(index);
    // Edits made during the build could not be searched, so the field's present text is looked up
    // now.
    StartQuery();
}

std::string BookSearchPanel::QueryText() const
{
    return gtk_entry_get_text(GTK_ENTRY(m_entry));
}

void BookSearchPanel::OnTextChanged()
{
    StartQuery();
}

void BookSearchPanel::StartQuery()
{
    // Raised before any early return, so that even clearing the field outdates a search still
    // running. If "ca" went out as number 4 and "cat" as 5, the answer numbered 4 is dropped.
    ++m_queryGeneration;
    std::string query = QueryText();
    // Without an index the status line keeps the build's progress or its error; OnIndexBuilt
    // starts the query later.
    if (!m_index) {
        if (!m_buildFailure.empty())
            return;
        ClearList();
        return;
    }
    if (search::ParseQuery(query).Words.empty()) {
        ClearList();
        ShowStatus(TypeWordsText);
        // The prompt counts as an answer too, so AnswersShown and ShownQuery also move on for a
        // text without words.
        ++m_answersShown;
        m_shownQuery = query;
        return;
    }
    auto* job = new QueryJob { m_link, m_index, query, m_queryGeneration, {}, {} };
    // Created on the main loop, so the answer is delivered there as well.
    GTask* task = g_task_new(nullptr, nullptr, GuardedCallback<&QueryJob::Answered>, nullptr);
    g_task_set_task_data(task, job, &QueryJob::Delete);
    // Its own guard is the catch inside: it runs on a worker thread.
    g_task_run_in_thread(task, &QueryJob::Run);
    // The running task holds a reference of its own; the job is deleted along with the task.
    g_object_unref(task);
}

void BookSearchPanel::OnQueryAnswered(size_t generation, const std::string& query, search::SearchResults& results)
{
    if (generation != m_queryGeneration)
        return;
    ShowResults(query, results);
}

void BookSearchPanel::ShowResults(const std::string& query, const search::SearchResults& results)
{
    ++m_answersShown;
    m_shownQuery = query;
    ClearList();
    if (results.Hits.empty()) {
        ShowStatus("No page holds \xE2\x80\x9C" + query + "\xE2\x80\x9D");
        return;
    }
    // MatchCount covers all matching pages, Hits only those listed: 120 matches with 50 listed
    // read "The best 50 of 120 pages", and a single match reads "1 page".
    ShowStatus(results.MatchCount > results.Hits.size()
            ? "The best " + std::to_string(results.Hits.size()) + " of " + PagesText(results.MatchCount)
            : PagesText(results.MatchCount));
    for (const auto& hit : results.Hits) {
        std::string title = hit.Title.empty() ? hit.Path : hit.Title;
        const auto& snippet = hit.Excerpt;
        // The page's own spelling of the first marked word: "The Cat sat" marked from 4 to 7 gives
        // "Cat". A snippet without marks falls back to the query.
        std::string findText = snippet.Marks.empty()
            ? query
            : snippet.Text.substr(snippet.Marks[0].Begin, snippet.Marks[0].End - snippet.Marks[0].Begin);

        GtkWidget* row = gtk_list_box_row_new();
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
        gtk_container_set_border_width(GTK_CONTAINER(box), 4);
        GtkWidget* titleLabel = MarkupLabel("<b>" + Escaped(title) + "</b>", false);
        GtkWidget* snippetLabel = MarkupLabel(SnippetMarkup(snippet), true);
        GtkWidget* pathLabel = MarkupLabel("<small>" + Escaped(hit.Path) + "</small>", false);
        gtk_style_context_add_class(gtk_widget_get_style_context(pathLabel), GTK_STYLE_CLASS_DIM_LABEL);
        gtk_box_pack_start(GTK_BOX(box), titleLabel, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), snippetLabel, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), pathLabel, FALSE, FALSE, 0);
        gtk_container_add(GTK_CONTAINER(row), box);
        SetAccessibleName(row, title + ": " + snippet.Text);
        // The row owns copies of both strings, because the results are freed with their job;
        // g_free runs when the row goes. The title label is stored without a free function, as it
        // is the row's child.
        g_object_set_data_full(G_OBJECT(row), "quire-path", g_strdup(hit.Path.c_str()), g_free);
        g_object_set_data_full(G_OBJECT(row), "quire-find", g_strdup(findText.c_str()), g_free);
        g_object_set_data(G_OBJECT(row), "quire-title-label", titleLabel);
        gtk_widget_show_all(row);
        gtk_list_box_insert(GTK_LIST_BOX(m_list), row, -1);
    }
    gtk_widget_show(m_scroller);
    // Selecting does not move the keyboard, so the reader can go on typing while Enter already has
    // a row to open.
    gtk_list_box_select_row(GTK_LIST_BOX(m_list), gtk_list_box_get_row_at_index(GTK_LIST_BOX(m_list), 0));
}

void BookSearchPanel::ClearList()
{
    // The children come as a separate list, so destroying rows does not disturb the walk over it.
    OwnedList rows(gtk_container_get_children(GTK_CONTAINER(m_list)));
    for (GList* row = rows.Get(); row; row = row->next)
        gtk_widget_destroy(GTK_WIDGET(row->data));
    // No empty box under the status line.
    gtk_widget_hide(m_scroller);
}

void BookSearchPanel::ShowStatus(const std::string& text)
{
    gtk_label_set_text(GTK_LABEL(m_status), text.c_str());
}

void BookSearchPanel::OpenRow(GtkListBoxRow* row)
{
    // The row is null when Enter is pressed over an empty list.
    if (!row || !OnOpenResult)
        return;
    auto* path = static_cast<const char*>(g_object_get_data(G_OBJECT(row), "quire-path"));
    auto* find = static_cast<const char*>(g_object_get_data(G_OBJECT(row), "quire-find"));
    // Both texts become std::string arguments before the callback runs, so they stay valid even if
    // it clears the list.
    if (path)
        OnOpenResult(path, find ? find : "");
}

// Serves the field, the list and the root, with from telling which one is reporting. Keys that a
// focused child leaves unhandled climb to the root, where only Escape matters. TRUE stops the key
// here; FALSE lets GTK handle it as usual.
gboolean BookSearchPanel::OnKeyPress(GtkWidget* from, GdkEventKey* event)
{
    if (event->keyval == GDK_KEY_Escape) {
        Close();
        return TRUE;
    }
    auto* list = GTK_LIST_BOX(m_list);
    GtkListBoxRow* first = gtk_list_box_get_row_at_index(list, 0);
    // Down leaves the field for the selected row, or for the first if none is selected; with an
    // empty list the key passes on.
    if (from == m_entry && (event->keyval == GDK_KEY_Down || event->keyval == GDK_KEY_KP_Down) && first) {
        GtkListBoxRow* selected = gtk_list_box_get_selected_row(list);
        GtkListBoxRow* target = selected ? selected : first;
        gtk_list_box_select_row(list, target);
        gtk_widget_grab_focus(GTK_WIDGET(target));
        return TRUE;
    }
    // Only Up on the first row returns to the field; on lower rows the list moves the selection
    // itself.
    if (from == m_list && (event->keyval == GDK_KEY_Up || event->keyval == GDK_KEY_KP_Up) && first
        && gtk_widget_has_focus(GTK_WIDGET(first))) {
        gtk_widget_grab_focus(m_entry);
        return TRUE;
    }
    return FALSE;
}

void BookSearchPanel::OnSearchChanged(GtkSearchEntry*)
{
    OnTextChanged();
}

void BookSearchPanel::OnStopSearch(GtkSearchEntry*)
{
    Close();
}

void BookSearchPanel::OnActivate(GtkEntry*)
{
    auto* list = GTK_LIST_BOX(m_list);
    GtkListBoxRow* selected = gtk_list_box_get_selected_row(list);
    OpenRow(selected ? selected : gtk_list_box_get_row_at_index(list, 0));
}

void BookSearchPanel::OnRowActivated(GtkListBox*, GtkListBoxRow* row)
{
    OpenRow(row);
}

void BookSearchPanel::OnCloseClicked(GtkButton*)
{
    Close();
}

std::vector<std::string> BookSearchPanel::ListedTitles() const
{
    std::vector<std::string> titles;
    OwnedList rows(gtk_container_get_children(GTK_CONTAINER(m_list)));
    for (GList* row = rows.Get(); row; row = row->next) {
        // Read back from the label, so the title comes without its markup; a page without a title
        // shows its path here.
        auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(row->data), "quire-title-label"));
        if (label)
            titles.push_back(gtk_label_get_text(GTK_LABEL(label)));
    }
    return titles;
}

std::string BookSearchPanel::StatusText() const
{
    return gtk_label_get_text(GTK_LABEL(m_status));
}

}
