// The book search panel in a real window under X (Xvfb in the test run),
// on a book made by the real packer, with keys typed through XTest.

#include "BookSearchPanel.h"
#include "GlibOwners.h"
#include "RunUntil.h"
#include "SearchJson.h"
#include "SearchTestBook.h"

#include "Book.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>

// Last: X's headers define None and Bool, which GoogleTest also uses.
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

namespace quire {
namespace {

using test::RunUntil;
// Indexing the book runs on a worker thread; it takes a while on a busy machine.
constexpr int PanelWaitMs = 10000;

Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// The titles `quire search --json` lists for the words, in its order; a
// page without one by its path, as the panel lists it.
std::vector<std::string> CommandTitles(const std::string& book, const std::string& words)
{
    auto result = test::RunCommand(test::Quire + " search --json " + test::Quoted(book) + " " + test::Quoted(words));
    return test::TitlesInSearchJson(result.Out);
}

class BookSearchPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_book = OpenBook(m_testBook.Path());
        m_panel = std::make_unique<BookSearchPanel>(m_book);
        m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(m_window), 600, 500);
        gtk_container_add(GTK_CONTAINER(m_window), m_panel->Widget());
        gtk_widget_show_all(m_window);
        m_panel->OnOpenResult = [this](const std::string& path, const std::string& words) {
            m_opened.push_back(path + " " + words);
        };
        m_panel->OnClosed = [this] { ++m_closed; };
    }
    void TearDown() override
    {
        m_panel.reset();
        gtk_widget_destroy(m_window);
    }

    void OpenAndWaitForIndex()
    {
        m_panel->Open();
        // Until the worker's first word arrives through the main loop, the panel already says what it does.
        EXPECT_EQ(m_panel->StatusText(), "Preparing the search\xE2\x80\xA6");
        GtkWidget* progress = FindByName(m_panel->Widget(), "Search preparation");
        ASSERT_NE(progress, nullptr);
        EXPECT_TRUE(gtk_widget_get_visible(progress));
        gtk_window_present(GTK_WINDOW(m_window));
        ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(GTK_WINDOW(m_window)); }, PanelWaitMs)) << "the window never got the keyboard";
        ASSERT_TRUE(RunUntil([&] { return m_panel->IndexReady(); }, PanelWaitMs)) << m_panel->StatusText();
        EXPECT_FALSE(gtk_widget_get_visible(progress));
    }

    void Key(guint keyValue)
    {
        KeyCode code = XKeysymToKeycode(XDisplay(), keyValue);
        ASSERT_NE(code, 0) << "no key for " << keyValue;
        XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
        XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
        XSync(XDisplay(), False);
        RunUntil([] { return !gtk_events_pending(); }, 2000);
    }

    // Types ASCII letters and blanks as keys and waits for the answer to
    // the whole text: the first letters may have had answers of their own.
    void Type(const std::string& text)
    {
        for (char c : text)
            Key(c == ' ' ? GDK_KEY_space : gdk_unicode_to_keyval(static_cast<guint32>(c)));
        std::string typed = gtk_entry_get_text(GTK_ENTRY(Entry()));
        ASSERT_TRUE(RunUntil([&] { return m_panel->ShownQuery() == typed; }, PanelWaitMs)) << text;
    }

    GtkWidget* Entry() const { return FindByName(m_panel->Widget(), "Search the whole book"); }

    static GtkWidget* FindByName(GtkWidget* widget, const std::string& name)
    {
        const char* accessible = atk_object_get_name(gtk_widget_get_accessible(widget));
        if (accessible && name == accessible)
            return widget;
        if (!GTK_IS_CONTAINER(widget))
            return nullptr;
        OwnedList children(gtk_container_get_children(GTK_CONTAINER(widget)));
        GtkWidget* found = nullptr;
        for (GList* child = children.Get(); child && !found; child = child->next)
            found = FindByName(GTK_WIDGET(child->data), name);
        return found;
    }

    // Puts text in the field as a paste would, and waits for the answer.
    void Search(const std::string& text)
    {
        size_t answers = m_panel->AnswersShown();
        gtk_entry_set_text(GTK_ENTRY(Entry()), text.c_str());
        ASSERT_TRUE(RunUntil([&] { return m_panel->AnswersShown() > answers; }, PanelWaitMs)) << text;
    }

    test::SearchTestBook m_testBook;
    Book m_book;
    std::unique_ptr<BookSearchPanel> m_panel;
    GtkWidget* m_window = nullptr;
    std::vector<std::string> m_opened;
    int m_closed = 0;
};

TEST_F(BookSearchPanelTest, TypedWordsListThePagesAsTheCommandDoes)
{
    OpenAndWaitForIndex();
    ASSERT_TRUE(gtk_widget_has_focus(Entry())) << "opening puts the keyboard in the field";
    Type("kettle");
    EXPECT_EQ(m_panel->ListedTitles(), (std::vector<std::string> { "Kettles and Teapots", "/notes.htm", "Tea", "Caf\xC3\xA9 society" }));
    EXPECT_EQ(m_panel->ListedTitles(), CommandTitles(m_testBook.Path(), "kettle"));
    EXPECT_EQ(m_panel->StatusText(), "4 pages");

    const char* queries[] = { "KETTLE ", "creme", "CR\xC3\x88ME br\xC3\xBBl\xC3\xA9" "e", "teapot", "kettle water", "water kettle" };
    for (const char* query : queries) {
        Search(query);
        auto expected = CommandTitles(m_testBook.Path(), query);
        EXPECT_FALSE(expected.empty()) << query;
        EXPECT_EQ(m_panel->ListedTitles(), expected) << query;
    }
}

TEST_F(BookSearchPanelTest, AWordInNoPageSaysSo)
{
    OpenAndWaitForIndex();
    for (const char* query : { "zebra", "blockquote", "script" }) {
        Search(query);
        EXPECT_TRUE(m_panel->ListedTitles().empty()) << query;
        EXPECT_TRUE(CommandTitles(m_testBook.Path(), query).empty()) << query;
        EXPECT_EQ(m_panel->StatusText(), std::string("No page holds \xE2\x80\x9C") + query + "\xE2\x80\x9D");
    }
}

TEST_F(BookSearchPanelTest, TheKeyboardAloneOpensAPageAndCloses)
{
    OpenAndWaitForIndex();
    Type("boil");
    auto titles = m_panel->ListedTitles();
    ASSERT_EQ(titles.size(), 3u);
    // Enter in the field opens the first page, with the word as that page spells it.
    Key(GDK_KEY_Return);
    ASSERT_EQ(m_opened, (std::vector<std::string> { "/index.html Boil" }));
    // Down goes into the list, Down again to the second page, Enter opens it.
    Key(GDK_KEY_Down);
    EXPECT_FALSE(gtk_widget_has_focus(Entry()));
    Key(GDK_KEY_Down);
    Key(GDK_KEY_Return);
    ASSERT_EQ(m_opened.size(), 2u);
    EXPECT_EQ(m_opened[1], "/chapters/tea.html boil");
    // Up from the first page goes back to the field.
    Key(GDK_KEY_Up);
    EXPECT_FALSE(gtk_widget_has_focus(Entry()));
    Key(GDK_KEY_Up);
    EXPECT_TRUE(gtk_widget_has_focus(Entry()));
    EXPECT_EQ(m_closed, 0);
    Key(GDK_KEY_Escape);
    EXPECT_EQ(m_closed, 1);
    EXPECT_FALSE(m_panel->IsOpen());
    // Opened again, the panel keeps its index and its words, selected.
    m_panel->Open();
    EXPECT_TRUE(m_panel->IsOpen());
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(Entry())), "boil");
    Key(GDK_KEY_Escape);
    EXPECT_EQ(m_closed, 2);
    // Escape closes it from its close button too.
    m_panel->Open();
    GtkWidget* close = FindByName(m_panel->Widget(), "Close the book search");
    ASSERT_NE(close, nullptr);
    gtk_widget_grab_focus(close);
    ASSERT_TRUE(gtk_widget_has_focus(close));
    Key(GDK_KEY_Escape);
    EXPECT_EQ(m_closed, 3);
}

TEST_F(BookSearchPanelTest, SnippetsMarkTheWordsInEscapedMarkup)
{
    OpenAndWaitForIndex();
    // Only the café page holds "boils", and its text an ampersand.
    Search("boils");
    GtkWidget* list = FindByName(m_panel->Widget(), "Pages found");
    ASSERT_NE(list, nullptr);
    GtkListBoxRow* first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(list), 0);
    ASSERT_NE(first, nullptr);
    const char* name = atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(first)));
    EXPECT_STREQ(name, "Caf\xC3\xA9 society: Order a CAF\xC3\x89 CR\xC3\x88ME at the counter & the kettle sings, the water boils.");
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(first));
    OwnedList labels(gtk_container_get_children(GTK_CONTAINER(box)));
    ASSERT_EQ(g_list_length(labels.Get()), 3u);
    const char* snippet = gtk_label_get_label(GTK_LABEL(g_list_nth_data(labels.Get(), 1)));
    EXPECT_STREQ(snippet, "Order a CAF\xC3\x89 CR\xC3\x88ME at the counter &amp; the kettle sings, the water <b>boils</b>.");
}

// The sample book: a word on two of its pages lists both, with their
// titles; Enter opens the first, handing on the word to find on it.
TEST(BookSearchPanelSample, AWordOnTwoPagesListsBoth)
{
    std::string bookPath = std::string(::testing::TempDir()) + "/search-sample.run";
    auto packed = test::RunCommand(test::Quire + " pack " + test::Quoted(QUIRE_SAMPLE_BOOK) + " -o " + test::Quoted(bookPath)
        + " --viewer /bin/true --force");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    Book book = OpenBook(bookPath);
    BookSearchPanel panel(book);
    std::vector<std::string> opened;
    panel.OnOpenResult = [&](const std::string& path, const std::string& words) { opened.push_back(path + " " + words); };
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), panel.Widget());
    gtk_widget_show_all(window);
    // As the find bar's control opens it, with the words it holds.
    panel.OpenWithWords("linen");
    ASSERT_TRUE(RunUntil([&] { return panel.IndexReady() && panel.AnswersShown() > 0; }, PanelWaitMs)) << panel.StatusText();
    GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(window));
    ASSERT_TRUE(GTK_IS_ENTRY(entry));
    EXPECT_EQ(panel.ListedTitles(), (std::vector<std::string> { "Sewing - Making a Quire", "Making a Quire" }));
    EXPECT_EQ(panel.StatusText(), "2 pages");
    g_signal_emit_by_name(entry, "activate");
    EXPECT_EQ(opened, (std::vector<std::string> { "/chapters/sewing.html linen" }));
    gtk_widget_destroy(window);
    std::filesystem::remove(bookPath);
}

// A book large enough that its index takes a while: the panel reports the
// pages done as they go, and a panel destroyed halfway stops the build at
// once and hears nothing more from it.
TEST(BookSearchPanelBuild, ShowsProgressAndStopsWhenDestroyed)
{
    test::SourceFolder source;
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += "word" + std::to_string(i) + " ";
    for (int page = 0; page < 400; ++page)
        source.Add("p" + std::to_string(page) + ".html", "<title>Page " + std::to_string(page) + "</title><p>" + text);
    std::string bookPath = source.Root() + ".run";
    auto packed = test::RunCommand(test::Quire + " pack " + test::Quoted(source.Root()) + " -o " + test::Quoted(bookPath) + " --viewer /bin/true --start-page /p0.html"
        + " --no-index");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    Book book = OpenBook(bookPath);

    bool sawProgress = false;
    auto panel = std::make_unique<BookSearchPanel>(book);
    panel->Open();
    ASSERT_TRUE(RunUntil([&] {
        std::string status = panel->StatusText();
        sawProgress = sawProgress || status.find(" of 400") != std::string::npos;
        return panel->IndexReady() || sawProgress;
    }, PanelWaitMs)) << panel->StatusText();
    EXPECT_TRUE(sawProgress) << "no progress shown before the index was ready: " << panel->StatusText();
    EXPECT_EQ(panel->StatusText().rfind("Preparing the search: page ", 0), 0u) << panel->StatusText();

    ASSERT_FALSE(panel->IndexReady()) << "the first page's report came only after the last page";
    gint64 start = g_get_monotonic_time();
    panel.reset();
    // A bound that only a build going on to its end on a loaded machine, or a hang, would miss.
    EXPECT_LT(g_get_monotonic_time() - start, 5 * G_USEC_PER_SEC);
    // Reports already queued find no panel, and nothing else comes.
    gint64 until = g_get_monotonic_time() + 300000;
    RunUntil([&] { return g_get_monotonic_time() > until; });
    std::filesystem::remove(bookPath);
}

// A book whose stored index takes a moment to read: the panel starts
// reading it as it opens, on its worker; words given before it is read are
// answered once it is, and a panel destroyed while it reads stops the read
// and hears nothing more from it.
TEST(BookSearchPanelStored, WordsGivenBeforeTheIndexIsReadAreAnsweredAndDestroyingStopsTheRead)
{
    test::SourceFolder source;
    for (int page = 0; page < 1500; ++page) {
        std::string text;
        for (int i = 0; i < 300; ++i)
            text += "word" + std::to_string(page * 7 + i) + " ";
        if (page == 700)
            text += "kettle";
        source.Add("p" + std::to_string(page) + ".html", "<title>Page " + std::to_string(page) + "</title><p>" + text);
    }
    std::string bookPath = source.Root() + ".run";
    auto packed = test::RunCommand(test::Quire + " pack " + test::Quoted(source.Root()) + " -o " + test::Quoted(bookPath)
        + " --viewer /bin/true --start-page /p0.html --format plain");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    Book book = OpenBook(bookPath);
    ASSERT_GE(FindEntry(book, "/.quire/search-index"), 0);

    {
        BookSearchPanel panel(book);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window), panel.Widget());
        gtk_widget_show_all(window);
        panel.Open();
        GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(window));
        ASSERT_TRUE(GTK_IS_ENTRY(entry));
        // The read's answer comes through the main loop, which has not run yet.
        gtk_entry_set_text(GTK_ENTRY(entry), "kettle");
        EXPECT_FALSE(panel.IndexReady());
        ASSERT_TRUE(RunUntil([&] { return panel.AnswersShown() > 0 && panel.ShownQuery() == "kettle"; }, PanelWaitMs))
            << panel.StatusText();
        EXPECT_TRUE(panel.IndexReady());
        EXPECT_EQ(panel.ListedTitles(), std::vector<std::string> { "Page 700" });
        EXPECT_EQ(panel.StatusText(), "1 page");
        gtk_widget_destroy(window);
    }

    // Destroyed at once, and after the read has had a little time.
    for (int afterMs : { 0, 2, 10 }) {
        SCOPED_TRACE(afterMs);
        auto panel = std::make_unique<BookSearchPanel>(book);
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_container_add(GTK_CONTAINER(window), panel->Widget());
        gtk_widget_show_all(window);
        panel->OpenWithWords("kettle");
        gint64 wait = g_get_monotonic_time() + afterMs * 1000;
        RunUntil([&] { return g_get_monotonic_time() >= wait; });
        gint64 start = g_get_monotonic_time();
        panel.reset();
        gtk_widget_destroy(window);
        // A bound that only a hang, or a read going on to its end on a loaded machine, would miss.
        EXPECT_LT(g_get_monotonic_time() - start, 5 * G_USEC_PER_SEC);
        // What the worker queued finds no panel.
        gint64 until = g_get_monotonic_time() + 200000;
        RunUntil([&] { return g_get_monotonic_time() > until; });
    }
    std::filesystem::remove(bookPath);
}

}
}

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = ::testing::GTEST_FLAG(list_tests);
    if (!gtk_init_check(&argc, &argv) && !listing) {
        std::fprintf(stderr, "no X display: run under xvfb-run\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
