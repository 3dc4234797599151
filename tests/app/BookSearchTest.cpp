// The search through the whole book in the main window: the sample book as
// the real packer makes it, on the real application object, web engine and
// page server, driven by real key presses through the X server.

#include "BookSearchPanel.h"
#include "FindBar.h"
#include "GlibOwners.h"
#include "RunningBook.h"

#include <gdk/gdkkeysyms.h>

#include <array>
#include <map>
#include <string_view>
#include <memory>

namespace quire::testing {
namespace {

class BookSearchTest : public RunningBookTest {
protected:
    void SetUp() override
    {
        // No splash, so the start page comes at once, and Escape left to the
        // window's own keys: the sample book's Escape ends the viewer.
        OpenSampleBook(
            { "--width", "900", "--height", "680", "--top", "0", "--left", "0", "--splash", "Default", "--escape", "no" });
    }


    // Ctrl+Shift+F, and the panel open with the keyboard in its field.
    BookSearchPanel& OpenWithKeys()
    {
        KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_f });
        EXPECT_TRUE(RunUntil([&] {
            BookSearchPanel* panel = Main->BookSearch();
            return panel && gtk_widget_get_mapped(panel->Widget()) && FieldHasFocus();
        })) << "Ctrl+Shift+F did not open the book search";
        BookSearchPanel& panel = *Main->BookSearch();
        // The index is built on a worker while the window goes on.
        EXPECT_TRUE(RunUntil([&] { return panel.IndexReady(); }, 20000)) << panel.StatusText();
        return panel;
    }
    bool FieldHasFocus()
    {
        GtkWidget* focus = gtk_window_get_focus(Main->Window());
        return focus && GTK_IS_SEARCH_ENTRY(focus) && gtk_widget_is_ancestor(focus, Main->BookSearch()->Widget());
    }
    // What the page has selected, asked of the page itself.
    std::string PageSelection()
    {
        struct Answer {
            bool Done = false;
            std::string Text;
        };
        // Held by the callback too, in case it comes after the wait gave up.
        auto* answer = new std::shared_ptr<Answer>(std::make_shared<Answer>());
        std::shared_ptr<Answer> mine = *answer;
        webkit_web_view_evaluate_javascript(View(), "window.getSelection().toString()", -1, nullptr, nullptr, nullptr,
            [](GObject* view, GAsyncResult* result, gpointer data) {
                auto* held = static_cast<std::shared_ptr<Answer>*>(data);
                if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
                    (*held)->Text = quire::OwnedText(jsc_value_to_string(value)).String();
                    g_object_unref(value);
                }
                (*held)->Done = true;
                delete held;
            },
            answer);
        EXPECT_TRUE(RunUntil([&] { return mine->Done; }, 10000)) << "the page never answered";
        return mine->Text;
    }

    // The toolbar as the reader sees it: which buttons take a click.
    std::vector<bool> ToolbarState()
    {
        quire::Toolbar& bar = Main->Toolbar();
        std::vector<bool> state;
        for (ImageButton* button : { &bar.Home(), &bar.Back(), &bar.Forward(), &bar.Stop(), &bar.Refresh(), &bar.Print(), &bar.About(), &bar.Quit() })
            state.push_back(button->Enabled());
        return state;
    }
    // The five restriction values the lock-down holds while the viewer is active.
    std::vector<std::optional<uint32_t>> Restrictions()
    {
        std::vector<std::optional<uint32_t>> values;
        for (const char* name : ActivationOrder)
            values.push_back(Platform->Store().Read(name));
        return values;
    }

};

TEST_F(BookSearchTest, CtrlShiftFListsBothPagesAndEnterOpensTheFirstWithTheWordFound)
{
    // The cool-down's own tick would change the buttons while the test compares them.
    Main->Toolbar().CoolDown().SetEnabled(false);
    auto toolbarBefore = ToolbarState();
    auto restrictionsBefore = Restrictions();
    ASSERT_EQ(restrictionsBefore, std::vector<std::optional<uint32_t>>(5, 1u)) << "the lock-down is not in force";
    EXPECT_EQ(Main->BookSearch(), nullptr) << "made before the first search";

    BookSearchPanel& panel = OpenWithKeys();
    // Over the page, top right of the browser area.
    GtkWidget* browserArea = gtk_widget_get_parent(panel.Widget());
    ASSERT_TRUE(GTK_IS_OVERLAY(browserArea));
    EXPECT_EQ(gtk_widget_get_parent(Main->Finder().Widget()), browserArea);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(panel.Widget(), browserArea, 0, 0, &x, &y);
    int areaWidth = gtk_widget_get_allocated_width(browserArea);
    int rightGap = areaWidth - (x + gtk_widget_get_allocated_width(panel.Widget()));
    EXPECT_EQ(rightGap, y);
    EXPECT_LT(y, 20);
    EXPECT_GT(x, areaWidth / 3);

    TypeOn(Main->Window(), "linen");
    const std::vector<std::string> bothPages { "Sewing - Making a Quire", "Making a Quire" };
    EXPECT_TRUE(RunUntil([&] { return panel.ListedTitles() == bothPages; }, 10000)) << panel.StatusText();
    EXPECT_EQ(panel.StatusText(), "2 pages");
    EXPECT_EQ(ToolbarState(), toolbarBefore);
    EXPECT_EQ(Restrictions(), restrictionsBefore);
    EXPECT_EQ(Main->Browser().CurrentUri(), Url("/index.html")) << "typing went to the page";

    KeyOn(Main->Window(), GDK_KEY_Return);
    ASSERT_TRUE(Loaded("/chapters/sewing.html"));
    EXPECT_FALSE(panel.IsOpen());
    // Once the page is in, the find bar holds the word and shows its first match, selected on the page.
    FindBar& finder = Main->Finder();
    ASSERT_TRUE(RunUntil([&] { return finder.IsOpen() && finder.MatchCount().rfind("1 of ", 0) == 0; }, 10000))
        << finder.MatchCount();
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(finder.SearchField())), "linen");
    EXPECT_TRUE(gtk_widget_has_focus(finder.SearchField()));
    quire::OwnedText selection(g_ascii_strdown(PageSelection().c_str(), -1));
    EXPECT_STREQ(selection.Get(), "linen");
    // F3 goes on to the next.
    KeyOn(Main->Window(), GDK_KEY_F3);
    EXPECT_TRUE(RunUntil([&] { return finder.MatchCount().rfind("2 of ", 0) == 0; })) << finder.MatchCount();
    EXPECT_EQ(Restrictions(), restrictionsBefore);
}

TEST_F(BookSearchTest, AWordInNoPageSaysSoAndEscapeGivesThePageTheKeyboard)
{
    // While the window is disabled, the keys do nothing.
    Main->SetEnabled(false);
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_f });
    RunFor(200);
    EXPECT_EQ(Main->BookSearch(), nullptr);
    Main->SetEnabled(true);

    BookSearchPanel& panel = OpenWithKeys();
    TypeOn(Main->Window(), "zyzzyva");
    EXPECT_TRUE(RunUntil([&] { return panel.StatusText() == "No page holds \xE2\x80\x9Czyzzyva\xE2\x80\x9D"; }, 10000))
        << panel.StatusText();
    EXPECT_TRUE(panel.ListedTitles().empty());

    KeyOn(Main->Window(), GDK_KEY_Escape);
    EXPECT_TRUE(RunUntil([&] { return !panel.IsOpen(); }));
    EXPECT_TRUE(gtk_widget_has_focus(Main->Browser().Widget()));
    EXPECT_FALSE(Platform->App().IsQuitting());
    EXPECT_EQ(Main->Browser().CurrentUri(), Url("/index.html"));

    // The find bar's "whole book" control widens its search, with its text.
    FindBar& finder = Main->Finder();
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_f });
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_has_focus(finder.SearchField()); }));
    TypeOn(Main->Window(), "linen");
    GtkWidget* wholeBook = finder.WholeBookButton();
    EXPECT_STREQ(atk_object_get_name(gtk_widget_get_accessible(wholeBook)), "Search every page of the book");
    EXPECT_FALSE(TooltipText(wholeBook).empty());
    PressOn(wholeBook, 1);
    ReleaseOn(wholeBook, 1);
    const std::vector<std::string> bothPages { "Sewing - Making a Quire", "Making a Quire" };
    EXPECT_TRUE(RunUntil([&] { return panel.IsOpen() && panel.ListedTitles() == bothPages; }, 10000)) << panel.StatusText();
    EXPECT_FALSE(finder.IsOpen());
    EXPECT_TRUE(FieldHasFocus());
}

// The index is read as the panel opens, on a worker: the viewer closed while
// it is read stops the read at once, and what the worker queued finds no window.
TEST_F(BookSearchTest, ClosingTheViewerWhileTheIndexIsReadStopsTheRead)
{
    // Ctrl+Shift+F handled at once, as GTK hands the window a key, with no
    // turn of the main loop, which alone brings the read's answer in.
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(Main->Window()))));
    key->key.keyval = GDK_KEY_F;
    key->key.state = GDK_CONTROL_MASK | GDK_SHIFT_MASK;
    key->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(key, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
    gtk_widget_event(GTK_WIDGET(Main->Window()), key);
    gdk_event_free(key);
    BookSearchPanel* panel = Main->BookSearch();
    ASSERT_NE(panel, nullptr) << "Ctrl+Shift+F did not open the book search";
    EXPECT_TRUE(panel->IsOpen());
    EXPECT_FALSE(panel->IndexReady());

    gint64 start = g_get_monotonic_time();
    CloseBook();
    // A bound that only a hang, or a read going on to its end on a loaded machine, would miss.
    EXPECT_LT(g_get_monotonic_time() - start, 5 * G_USEC_PER_SEC);
    RunFor(300);
}

// Every character the packer takes in a file name, in a page's name and in
// a folder's: each page, found by its own word, opens from the book search
// as itself (not as the page saying it is not in the book) with its word found.
// Letters and digits are in every name; letters outside ASCII the packer refuses.
class BookSearchPageNamesTest : public BookSearchTest {
protected:
    static constexpr std::string_view Punctuation = " !$&'()*+,-.:;=@[]_|~";

    struct NamedPage {
        std::string Path;
        std::string Title;
        std::string Word;
    };

    void SetUp() override
    {
        std::map<std::string, std::string> files { { "/index.html", "<html><head><title>Start</title></head></html>" } };
        for (size_t i = 0; i < Punctuation.size(); ++i) {
            std::string c(1, Punctuation[i]);
            // Words of one length, so none begins another.
            std::string word = std::string("mark") + static_cast<char>('a' + i / 26) + static_cast<char>('a' + i % 26);
            std::string path = "/page" + c + "one.html";
            // Within a folder's name as well, the second time.
            if (i % 2 == 1)
                path = "/in" + c + "folder" + path;
            m_pages.push_back({ path, "Page " + std::to_string(i + 1), word });
        }
        for (const NamedPage& page : m_pages) {
            files[page.Path] = "<html><head><title>" + page.Title + "</title></head><body><p>" + page.Word
                + " is this page's own word.</p></body></html>";
        }
        OpenTestBook(files,
            { "--width", "900", "--height", "680", "--top", "0", "--left", "0", "--splash", "Default", "--escape", "no" });
    }

    std::vector<NamedPage> m_pages;
};

TEST_F(BookSearchPageNamesTest, EachPageOpensFromTheSearchAsItself)
{
    FindBar& finder = Main->Finder();
    for (const NamedPage& page : m_pages) {
        SCOPED_TRACE(page.Path);
        BookSearchPanel& panel = OpenWithKeys();
        GtkWidget* field = gtk_window_get_focus(Main->Window());
        ASSERT_TRUE(GTK_IS_ENTRY(field));
        size_t answers = panel.AnswersShown();
        gtk_entry_set_text(GTK_ENTRY(field), page.Word.c_str());
        ASSERT_TRUE(RunUntil([&] { return panel.AnswersShown() > answers; }, 10000)) << panel.StatusText();
        ASSERT_EQ(panel.ListedTitles(), std::vector<std::string> { page.Title });

        KeyOn(Main->Window(), GDK_KEY_Return);
        // The title arrives from the web process after the load is done.
        EXPECT_TRUE(RunUntil([&] { return !Main->Browser().Busy() && Title() == page.Title; }, 20000))
            << Title() << " at " << Main->Browser().CurrentUri();
        // The page that loaded is the one chosen: its word is found on it.
        EXPECT_TRUE(RunUntil([&] { return finder.IsOpen() && finder.MatchCount() == "1 of 1 match"; }, 10000))
            << finder.MatchCount();
    }
}

// The viewer's search on the book it runs from lists what the command lists
// for the same book file: case, accents, a word begun, several words.
TEST_F(BookSearchTest, TheViewerListsThePagesAsTheCommandDoes)
{
    BookSearchPanel& panel = OpenWithKeys();
    GtkWidget* field = gtk_window_get_focus(Main->Window());
    ASSERT_TRUE(GTK_IS_ENTRY(field));
    for (const char* words : { "linen", "LINEN", "fold", "needle thread", "quire", "sewing linen" }) {
        size_t answers = panel.AnswersShown();
        gtk_entry_set_text(GTK_ENTRY(field), words);
        ASSERT_TRUE(RunUntil([&] { return panel.AnswersShown() > answers; }, 10000)) << words;
        auto expected = SearchCommandTitles(BookPath(), words);
        EXPECT_FALSE(expected.empty()) << words;
        EXPECT_EQ(panel.ListedTitles(), expected) << words;
    }
}

}
}
