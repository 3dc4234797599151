// The Web control over the real engine, reading a real book from the real
// page server: its operations and the five events raised from the engine's signals.

#include "Book.h"
#include "GlibOwners.h"
#include "PageServer.h"
#include "TestBooks.h"
#include "ViewerFixture.h"
#include "WebKitWeb.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include <glib/gstdio.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quire::testing {
namespace {

// A port on 127.0.0.1 that nobody listens on: bound once, then let go.
int ClosedPort()
{
    int probe = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    close(probe);
    return ntohs(address.sin_port);
}

TestBook PagesBook()
{
    TestBook book = PlainTestBook();
    book.Entries.push_back({ "/a.html", Bytes("<html><body>page a</body></html>") });
    book.Entries.push_back({ "/b.html", Bytes("<html><body>page b</body></html>") });
    book.Entries.push_back({ "/frames.html", Bytes("<html><body><iframe src='/a.html'></iframe></body></html>") });
    book.Entries.push_back({ "/opener.html",
        Bytes("<html><body onload=\"window.open('/b.html')\">opens a window</body></html>") });
    // Pages filled by one link or one button, so a click anywhere hits it.
    const std::string fill = "style='display:block;position:fixed;left:0;top:0;width:100%;height:100%'";
    book.Entries.push_back({ "/link.html", Bytes("<html><body><a " + fill + " href='/b.html'>b</a></body></html>") });
    book.Entries.push_back({ "/download.html",
        Bytes("<html><body><a " + fill + " href='/letter.doc' download>a letter</a></body></html>") });
    book.Entries.push_back({ "/letter.doc", Bytes("a letter the engine cannot show") });
    book.Entries.push_back({ "/fullscreen.html",
        Bytes("<html><body><button " + fill
            + " onclick=\"let page = document.documentElement; if (!page.requestFullscreen) document.title = 'refused'; "
              "else page.requestFullscreen().then(() => document.title = 'full', () => document.title = 'refused')\">"
              "full</button></body></html>") });
    return book;
}

// A top-level window of the test's own, destroyed with it.
class TestWindow {
public:
    TestWindow() : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) { }
    ~TestWindow() { gtk_widget_destroy(m_window); }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    GtkWidget* Widget() const { return m_window; }
    GtkWindow* Window() const { return GTK_WINDOW(m_window); }

private:
    GtkWidget* m_window;
};

size_t TopLevelCount()
{
    quire::OwnedList windows(gtk_window_list_toplevels());
    return g_list_length(windows.Get());
}

class WebControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_book = OpenBook(MakeBook());
        m_server = std::make_unique<PageServer>(m_book);
        PseudoRandom generator;
        ASSERT_TRUE(m_server->StartOnRandomPort(generator, [](const std::string&, const std::string&) { }));
        // The entry takes the window's first focus, so the browser takes it only when asked.
        gtk_window_set_default_size(m_window.Window(), 400, 300);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_container_add(GTK_CONTAINER(m_window.Widget()), box);
        gtk_box_pack_start(GTK_BOX(box), m_entry, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), m_web.Widget(), TRUE, TRUE, 0);
        gtk_widget_show_all(m_window.Widget());
        gtk_widget_grab_focus(m_entry);
        m_web.OnBeforeNavigate = [this](NavigationDecision& decision) {
            const std::string& url = decision.Url();
            Navigations.push_back(url);
            if (url.find("refuse") != std::string::npos || (RefuseB && url.find("b.html") != std::string::npos))
                decision.Ignore();
        };
        m_web.OnDocumentComplete = [this] { ++DocumentsComplete; };
        m_web.OnNavigateError = [this] { ++NavigateErrors; };
        m_web.OnNewWindow = [this](NavigationDecision& decision) {
            NewWindows.push_back(decision.Url());
            if (!AllowNewWindows)
                decision.Ignore();
        };
        m_web.OnProgressChange = [this](int progress, int progressMax) {
            LastProgress = progress;
            LastProgressMax = progressMax;
        };
    }

    // The book the test reads; gives back its path.
    virtual std::string MakeBook() { return WriteTestBook(PagesBook()); }

    std::string Url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_server->Port()) + path;
    }

    // Navigates and waits for the document to complete.
    void Load(const std::string& path)
    {
        int before = DocumentsComplete;
        m_web.Navigate(Url(path));
        ASSERT_TRUE(RunUntil([&] { return DocumentsComplete > before && !m_web.Busy(); }, 20000)) << path;
    }

    std::string Title() const
    {
        const char* title = webkit_web_view_get_title(m_web.View());
        return title ? title : "";
    }

    bool Saw(const std::string& url) const
    {
        return std::find(Navigations.begin(), Navigations.end(), url) != Navigations.end();
    }

    Book m_book;
    std::unique_ptr<PageServer> m_server;
    TestWindow m_window;
    GtkWidget* m_entry = gtk_entry_new();
    FakeRestrictionStore m_store;
    WebKitWeb m_web { m_store, TestFolder() };
    std::vector<std::string> Navigations;
    int DocumentsComplete = 0;
    int NavigateErrors = 0;
    // The address of each new window asked for.
    std::vector<std::string> NewWindows;
    bool AllowNewWindows = false;
    int LastProgress = -1;
    int LastProgressMax = -1;
    bool RefuseB = false;
};

TEST_F(WebControlTest, ANavigationIsAnnouncedProgressesAndCompletes)
{
    EXPECT_EQ(m_web.CurrentUri(), "");
    Load("/a.html");
    EXPECT_TRUE(Saw(Url("/a.html")));
    EXPECT_EQ(m_web.CurrentUri(), Url("/a.html"));
    EXPECT_FALSE(m_web.Busy());
    EXPECT_EQ(LastProgress, 100);
    EXPECT_EQ(LastProgressMax, 100);
    EXPECT_EQ(NavigateErrors, 0);
}

// Started on the blank page before the viewer's window exists, the control
// takes the viewer's own first navigation to it as the one under way: the
// blank page is asked for and shown once, and every later navigation, a
// second one to the blank page too, goes to the engine as before.
TEST_F(WebControlTest, AControlStartedOnTheBlankPageLoadsItOnce)
{
    m_web.StartOnBlankPage();
    m_web.Navigate("about:blank");
    ASSERT_TRUE(RunUntil([&] { return DocumentsComplete == 1 && !m_web.Busy(); }, 20000));
    RunFor(300);
    EXPECT_EQ(std::count(Navigations.begin(), Navigations.end(), "about:blank"), 1);
    EXPECT_EQ(DocumentsComplete, 1);
    EXPECT_EQ(m_web.CurrentUri(), "about:blank");

    Load("/a.html");
    EXPECT_EQ(m_web.CurrentUri(), Url("/a.html"));
    int before = DocumentsComplete;
    m_web.Navigate("about:blank");
    ASSERT_TRUE(RunUntil([&] { return DocumentsComplete > before && !m_web.Busy(); }, 20000));
    EXPECT_EQ(m_web.CurrentUri(), "about:blank");
    EXPECT_EQ(std::count(Navigations.begin(), Navigations.end(), "about:blank"), 2);
}

TEST_F(WebControlTest, ACancelledNavigationLeavesThePageWhereItWas)
{
    Load("/a.html");
    int before = DocumentsComplete;
    m_web.Navigate(Url("/refuse.html"));
    RunFor(500);
    EXPECT_TRUE(Saw(Url("/refuse.html")));
    EXPECT_EQ(DocumentsComplete, before);
    EXPECT_EQ(m_web.CurrentUri(), Url("/a.html"));
    EXPECT_EQ(NavigateErrors, 0);
}

TEST_F(WebControlTest, FramesAndHistoryStepsAreAnnouncedToo)
{
    Load("/frames.html");
    ASSERT_TRUE(RunUntil([&] { return Saw(Url("/a.html")); }));

    Load("/b.html");
    Navigations.clear();
    int before = DocumentsComplete;
    m_web.GoBack();
    ASSERT_TRUE(RunUntil([&] { return DocumentsComplete > before && !m_web.Busy(); }, 20000));
    EXPECT_TRUE(Saw(Url("/frames.html")));
    EXPECT_EQ(m_web.CurrentUri(), Url("/frames.html"));

    // A refused forward step stays where it is.
    RefuseB = true;
    Navigations.clear();
    m_web.GoForward();
    RunFor(500);
    EXPECT_TRUE(Saw(Url("/b.html")));
    EXPECT_EQ(m_web.CurrentUri(), Url("/frames.html"));
}

TEST_F(WebControlTest, ErrorsAreReportedAnAnswerOfNotFoundToo)
{
    Load("/a.html");
    m_web.Navigate("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/nothing-listens-here.html");
    ASSERT_TRUE(RunUntil([&] { return NavigateErrors == 1; }, 20000));
    // The engine shows its own error page after the failure.
    ASSERT_TRUE(RunUntil([&] { return !m_web.Busy(); }, 20000));
    RunFor(200);
    m_web.Navigate(Url("/not-in-the-book.html"));
    ASSERT_TRUE(RunUntil([&] { return NavigateErrors == 2; }, 20000));
}

TEST_F(WebControlTest, AStoppedOrReplacedNavigationIsNoError)
{
    m_web.Navigate(Url("/a.html"));
    m_web.Stop();
    m_web.Navigate(Url("/b.html"));
    m_web.Navigate(Url("/a.html"));
    ASSERT_TRUE(RunUntil([&] { return m_web.CurrentUri() == Url("/a.html") && !m_web.Busy(); }, 20000));
    RunFor(200);
    EXPECT_EQ(NavigateErrors, 0);
}

// Ignored, the page stays as it is; allowed, what it asked for opens in
// the same view. No window is made either way.
TEST_F(WebControlTest, APageAskingForANewWindowIsAskedAndGetsNone)
{
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(m_web.View()), TRUE);
    size_t windowsBefore = TopLevelCount();
    struct Case {
        bool Allowed;
        const char* Shown;
    };
    for (Case item : { Case { false, "/opener.html" }, Case { true, "/b.html" } }) {
        AllowNewWindows = item.Allowed;
        NewWindows.clear();
        Load("/opener.html");
        ASSERT_TRUE(RunUntil([&] { return NewWindows.size() == 1; })) << item.Allowed;
        EXPECT_EQ(NewWindows[0], Url("/b.html"));
        EXPECT_TRUE(RunUntil([&] { return m_web.CurrentUri() == Url(item.Shown) && !m_web.Busy(); }, 20000))
            << item.Allowed;
        RunFor(300);
        EXPECT_EQ(TopLevelCount(), windowsBefore);
        EXPECT_EQ(m_web.CurrentUri(), Url(item.Shown));
        EXPECT_EQ(NewWindows.size(), 1u);
    }
}

TEST_F(WebControlTest, RefreshLoadsThePageAgain)
{
    Load("/a.html");
    Navigations.clear();
    int before = DocumentsComplete;
    m_web.Refresh();
    ASSERT_TRUE(RunUntil([&] { return DocumentsComplete > before && !m_web.Busy(); }, 20000));
    EXPECT_EQ(m_web.CurrentUri(), Url("/a.html"));
}

TEST_F(WebControlTest, CursorAndActivation)
{
    Load("/link.html");
    GdkWindow* viewWindow = gtk_widget_get_window(m_web.Widget());
    ASSERT_NE(viewWindow, nullptr);
    // Over a link the engine shows a hand of its own.
    PointOver(m_window.Widget());
    PointOver(m_web.Widget());
    ASSERT_TRUE(RunUntil([&] { return gdk_window_get_cursor(viewWindow) != nullptr; }));
    m_web.SetCursor(WebCursor::Hourglass);
    EXPECT_EQ(m_web.Cursor(), WebCursor::Hourglass);
    GdkCursor* hourglass = gdk_window_get_cursor(viewWindow);
    ASSERT_NE(hourglass, nullptr);
    // The hourglass stays while the pointer moves over the link.
    PointOver(m_entry);
    PointOver(m_web.Widget());
    RunFor(300);
    EXPECT_EQ(gdk_window_get_cursor(viewWindow), hourglass);
    m_web.SetCursor(WebCursor::Default);
    EXPECT_EQ(gdk_window_get_cursor(viewWindow), nullptr);

    gtk_window_present(m_window.Window());
    RunUntil([&] { return gtk_window_is_active(m_window.Window()); });
    EXPECT_FALSE(m_web.HasTakenFocus());
    gtk_widget_grab_focus(m_web.Widget());
    ASSERT_TRUE(RunUntil([&] { return m_web.HasTakenFocus(); }));
}

}
}

namespace quire::testing {
namespace {

void SetRestrictions(FakeRestrictionStore& store, uint32_t contextMenu, uint32_t fileNew, uint32_t saveAs,
    uint32_t selectDownloadDir, uint32_t theaterMode)
{
    store.Values[ContextMenuKey] = contextMenu;
    store.Values[NewWindowKey] = fileNew;
    store.Values[DownloadKey] = saveAs;
    store.Values[DownloadFolderKey] = selectDownloadDir;
    store.Values[FullScreenKey] = theaterMode;
}

// The engine's context menu on the screen, if one is shown.
GtkWidget* ShownContextMenu()
{
    quire::OwnedList windows(gtk_window_list_toplevels());
    GtkWidget* shown = nullptr;
    for (GList* item = windows.Get(); item && !shown; item = item->next) {
        auto* window = static_cast<GtkWindow*>(item->data);
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (gtk_window_get_window_type(window) == GTK_WINDOW_POPUP && gtk_widget_get_mapped(GTK_WIDGET(window))
            && child && GTK_IS_MENU(child))
            shown = child;
    }
    return shown;
}

// What reaches a handler of the engine's signals connected after the control's own.
struct EngineSpy {
    bool MenuReached = false;
    std::vector<WebKitContextMenuAction> MenuActions;
    int DownloadsStarted = 0;
    bool DestinationAskedOfOthers = false;
    std::string ChosenDestination;
    bool DownloadCancelled = false;
    bool DownloadFinished = false;

    static gboolean OnMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer self)
    {
        auto* spy = static_cast<EngineSpy*>(self);
        spy->MenuReached = true;
        for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next)
            spy->MenuActions.push_back(
                webkit_context_menu_item_get_stock_action(static_cast<WebKitContextMenuItem*>(item->data)));
        return FALSE;
    }
    static void OnDownload(WebKitWebContext*, WebKitDownload* download, gpointer self)
    {
        static_cast<EngineSpy*>(self)->DownloadsStarted++;
        g_signal_connect(download, "decide-destination", G_CALLBACK(&EngineSpy::OnDecide), self);
        g_signal_connect(download, "failed", G_CALLBACK(&EngineSpy::OnFailed), self);
        g_signal_connect(download, "finished", G_CALLBACK(&EngineSpy::OnFinished), self);
    }
    static gboolean OnDecide(WebKitDownload* download, gchar*, gpointer self)
    {
        auto* spy = static_cast<EngineSpy*>(self);
        spy->DestinationAskedOfOthers = true;
        std::string uri = "file://" + spy->ChosenDestination;
        webkit_download_set_destination(download, uri.c_str());
        return TRUE;
    }
    static void OnFailed(WebKitDownload*, GError* error, gpointer self)
    {
        if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
            static_cast<EngineSpy*>(self)->DownloadCancelled = true;
    }
    static void OnFinished(WebKitDownload*, gpointer self) { static_cast<EngineSpy*>(self)->DownloadFinished = true; }

    bool Offered(WebKitContextMenuAction action) const
    {
        return std::find(MenuActions.begin(), MenuActions.end(), action) != MenuActions.end();
    }
};

std::string FileText(const std::string& path)
{
    quire::OwnedText text;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), text.Out(), &length, nullptr))
        return "(missing)";
    return std::string(text.Get(), length);
}

struct MenuCase {
    uint32_t ContextMenu;
    uint32_t FileNew;
    uint32_t SaveAs;
    bool MenuShown;
    bool NewWindowItem;
    bool DownloadItem;
};

TEST_F(WebControlTest, TheContextMenuFollowsTheRestrictionValues)
{
    EngineSpy spy;
    g_signal_connect(m_web.View(), "context-menu", G_CALLBACK(&EngineSpy::OnMenu), &spy);
    Load("/link.html");
    const std::array<MenuCase, 3> cases { {
        { 0, 0, 0, true, true, true },
        { 0, 1, 1, true, false, false },
        { 1, 0, 0, false, false, false },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE("context menu " + std::to_string(item.ContextMenu) + ", new window "
            + std::to_string(item.FileNew) + ", save " + std::to_string(item.SaveAs));
        SetRestrictions(m_store, item.ContextMenu, item.FileNew, item.SaveAs, 0, 0);
        spy = EngineSpy();
        PressOn(m_web.Widget(), 3);
        ReleaseOn(m_web.Widget(), 3);
        RunUntil([&] { return ShownContextMenu() != nullptr; }, item.MenuShown ? 5000 : 500);
        EXPECT_EQ(ShownContextMenu() != nullptr, item.MenuShown);
        EXPECT_EQ(spy.MenuReached, item.MenuShown);
        EXPECT_EQ(spy.Offered(WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW), item.NewWindowItem);
        EXPECT_EQ(spy.Offered(WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK), item.DownloadItem);
        if (GtkWidget* menu = ShownContextMenu())
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(menu));
        ASSERT_TRUE(RunUntil([&] { return ShownContextMenu() == nullptr; }));
    }
}

struct FullScreenCase {
    uint32_t ValueAtLoad;
    uint32_t ValueAtClick;
    const char* Title;
};

// The value counts as it is when the page asks, whatever it was when the page loaded.
TEST_F(WebControlTest, FullScreenIsRefusedWhileTheatreModeIsRestricted)
{
    const std::array<FullScreenCase, 4> cases { {
        { 1, 1, "refused" },
        { 0, 0, "full" },
        { 0, 1, "refused" },
        { 1, 0, "full" },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE("theatre mode value " + std::to_string(item.ValueAtLoad) + " at load, "
            + std::to_string(item.ValueAtClick) + " at the click");
        SetRestrictions(m_store, 0, 0, 0, 0, item.ValueAtLoad);
        Load("/fullscreen.html");
        SetRestrictions(m_store, 0, 0, 0, 0, item.ValueAtClick);
        PressOn(m_web.Widget(), 1);
        ReleaseOn(m_web.Widget(), 1);
        EXPECT_TRUE(RunUntil([&] {
            const char* shown = webkit_web_view_get_title(m_web.View());
            return shown && std::string(shown) == item.Title;
        })) << webkit_web_view_get_title(m_web.View());
    }
}

struct DownloadCase {
    uint32_t SaveAs;
    uint32_t SelectDownloadDir;
    bool Cancelled;
    bool AskedOthers;
    const char* Destination;
};

TEST_F(WebControlTest, DownloadsFollowTheSaveAndFolderValues)
{
    EngineSpy spy;
    g_signal_connect(webkit_web_view_get_context(m_web.View()), "download-started", G_CALLBACK(&EngineSpy::OnDownload),
        &spy);
    const std::string fixed = TestFolder() + "/letter.doc";
    const std::string chosen = TestFolder() + "/chosen-letter.doc";
    const std::array<DownloadCase, 3> cases { {
        { 1, 1, true, false, "" },
        { 0, 1, false, false, "fixed" },
        { 0, 0, false, true, "chosen" },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE("save " + std::to_string(item.SaveAs) + ", folder " + std::to_string(item.SelectDownloadDir));
        SetRestrictions(m_store, 0, 0, item.SaveAs, item.SelectDownloadDir, 0);
        g_remove(fixed.c_str());
        g_remove(chosen.c_str());
        spy = EngineSpy();
        spy.ChosenDestination = chosen;
        Load("/download.html");
        PressOn(m_web.Widget(), 1);
        ReleaseOn(m_web.Widget(), 1);
        ASSERT_TRUE(RunUntil([&] { return spy.DownloadFinished || spy.DownloadCancelled; }, 20000));
        RunFor(100);
        EXPECT_EQ(spy.DownloadsStarted, 1);
        EXPECT_EQ(spy.DownloadCancelled, item.Cancelled);
        EXPECT_EQ(spy.DestinationAskedOfOthers, item.AskedOthers);
        std::string expected = "a letter the engine cannot show";
        EXPECT_EQ(FileText(fixed), std::string(item.Destination) == "fixed" ? expected : "(missing)");
        EXPECT_EQ(FileText(chosen), std::string(item.Destination) == "chosen" ? expected : "(missing)");
    }
}

// A link to a page the book does not hold, in a book made by the real
// packer: the viewer's own page names the path and leads back, where the
// server's empty not-found answer would leave the page blank.
class NotFoundPageTest : public WebControlTest {
protected:
    std::string MakeBook() override
    {
        const std::string fill = "style='display:block;position:fixed;left:0;top:0;width:100%;height:100%'";
        return PackTestBook(
            {
                { "/index.html",
                    "<html><head><title>Start</title></head><body><a " + fill
                        + " href='/gone/&lt;b&gt;lost page.html'>a page that went</a></body></html>" },
            },
            { "--title", "Not Found Book" });
    }

    void RunInPage(const std::string& script)
    {
        webkit_web_view_evaluate_javascript(
            m_web.View(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }

    // Waits for the page's title to start with the prefix; gives back the title then.
    std::string TitleStartingWith(const std::string& prefix)
    {
        RunUntil([&] { return Title().rfind(prefix, 0) == 0; }, 20000);
        return Title();
    }

    // The pixels of the view as they are on the screen that are dark enough
    // to be text on the page's light ground.
    int DarkPixelsOnScreen() { return quire::testing::DarkPixelsOnScreen(m_web.Widget()); }

    // The middle of the page's Back button, in the test window's coordinates.
    std::pair<int, int> BackButtonInWindow()
    {
        RunInPage("let box = document.getElementById('back').getBoundingClientRect();"
                  "document.title = 'at ' + Math.round(box.left + box.width / 2) + ' '"
                  " + Math.round(box.top + box.height / 2)");
        std::string at = TitleStartingWith("at ");
        int x = -1;
        int y = -1;
        std::sscanf(at.c_str(), "at %d %d", &x, &y);
        int windowX = -1;
        int windowY = -1;
        gtk_widget_translate_coordinates(m_web.Widget(), m_window.Widget(), x, y, &windowX, &windowY);
        return { windowX, windowY };
    }
};

TEST_F(NotFoundPageTest, ALinkToAMissingPageShowsTheViewersPageAndBackReturns)
{
    Load("/index.html");
    // The engine draws a little after the load ends. An empty white page has
    // no dark pixel at all; the start page's link has some.
    ASSERT_TRUE(RunUntil([&] { return DarkPixelsOnScreen() > 0; })) << "the screenshot shows the start page";
    Navigations.clear();
    const std::string missing = Url("/gone/%3Cb%3Elost%20page.html");
    // As when the engine showed the server's answer itself, the error comes
    // with the missing page's address already the current one.
    std::string uriAtError;
    m_web.OnNavigateError = [&] {
        ++NavigateErrors;
        uriAtError = m_web.CurrentUri();
    };

    // A real click on the link.
    int before = DocumentsComplete;
    PressOn(m_web.Widget(), 1);
    ReleaseOn(m_web.Widget(), 1);
    ASSERT_TRUE(RunUntil([&] { return DocumentsComplete > before && !m_web.Busy(); }, 20000));
    RunFor(200);
    EXPECT_EQ(DocumentsComplete, before + 1) << "one navigation, one completion";
    EXPECT_EQ(Navigations, std::vector<std::string> { missing });
    EXPECT_EQ(NavigateErrors, 1) << "a not-found answer is still a failed navigation";
    EXPECT_EQ(uriAtError, missing);
    EXPECT_EQ(m_web.CurrentUri(), missing);
    EXPECT_EQ(Title(), "Not in this book");

    // On the screen: the text is drawn, not a blank page.
    EXPECT_TRUE(RunUntil([&] { return DarkPixelsOnScreen() > 500; })) << DarkPixelsOnScreen() << " dark pixels";
    // The path as written in the link, shown as text, not taken for markup.
    RunInPage("document.title = 'text: ' + document.body.innerText.replace(/\\s+/g, ' ')");
    std::string text = TitleStartingWith("text: ");
    EXPECT_NE(text.find("This page is not in this book"), std::string::npos) << text;
    EXPECT_NE(text.find("/gone/<b>lost page.html"), std::string::npos) << text;
    EXPECT_NE(text.find("Back"), std::string::npos) << text;

    // The page's own Back button, clicked for real.
    auto [x, y] = BackButtonInWindow();
    ClickAt(m_window.Window(), x, y);
    ASSERT_TRUE(RunUntil([&] { return m_web.CurrentUri() == Url("/index.html") && !m_web.Busy(); }, 20000))
        << m_web.CurrentUri();
    EXPECT_EQ(TitleStartingWith("Start"), "Start");

    // Forward shows the viewer's page again, and the control's own Back step
    // (the toolbar's) returns too.
    m_web.GoForward();
    ASSERT_TRUE(RunUntil([&] { return m_web.CurrentUri() == missing && !m_web.Busy(); }, 20000));
    EXPECT_EQ(TitleStartingWith("Not in this book"), "Not in this book");
    m_web.GoBack();
    ASSERT_TRUE(RunUntil([&] { return m_web.CurrentUri() == Url("/index.html") && !m_web.Busy(); }, 20000));
    EXPECT_EQ(TitleStartingWith("Start"), "Start");
}

}
}
