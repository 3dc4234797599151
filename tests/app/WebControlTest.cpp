// The Web control over the real engine, reading a real book from the real
// page server: its operations and the five events raised from the engine's signals.

#include "Book.h"
#include "PageServer.h"
#include "TestBooks.h"
#include "ViewerFixture.h"
#include "WebKitWeb.h"

#include <gtkmm/window.h>

#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include <algorithm>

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
    return book;
}

class WebControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_book = OpenBook(WriteTestBook(PagesBook()));
        m_server = std::make_unique<PageServer>(m_book);
        PseudoRandom generator;
        ASSERT_TRUE(m_server->StartOnRandomPort(generator, [](const std::string&, const std::string&) { }));
        // The entry takes the window's first focus, so the browser takes it only when asked.
        m_window.set_default_size(400, 300);
        m_window.add(m_box);
        m_box.pack_start(m_entry, false, false);
        m_box.pack_start(m_web.Widget(), true, true);
        m_window.show_all();
        m_entry.grab_focus();
        m_web.OnBeforeNavigate2 = [this](const std::string& url, bool& cancel) {
            Navigations.push_back(url);
            if (url.find("refuse") != std::string::npos || (RefuseB && url.find("b.html") != std::string::npos))
                cancel = true;
        };
        m_web.OnDocumentComplete = [this] { ++DocumentsComplete; };
        m_web.OnNavigateError = [this] { ++NavigateErrors; };
        m_web.OnNewWindow2 = [this](bool& cancel) {
            ++NewWindows;
            cancel = true;
        };
        m_web.OnProgressChange = [this](int progress, int progressMax) {
            LastProgress = progress;
            LastProgressMax = progressMax;
        };
    }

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

    bool Saw(const std::string& url) const
    {
        return std::find(Navigations.begin(), Navigations.end(), url) != Navigations.end();
    }

    Book m_book;
    std::unique_ptr<PageServer> m_server;
    Gtk::Window m_window;
    Gtk::Box m_box { Gtk::ORIENTATION_VERTICAL };
    Gtk::Entry m_entry;
    WebKitWeb m_web;
    std::vector<std::string> Navigations;
    int DocumentsComplete = 0;
    int NavigateErrors = 0;
    int NewWindows = 0;
    int LastProgress = -1;
    int LastProgressMax = -1;
    bool RefuseB = false;
};

TEST_F(WebControlTest, ANavigationIsAnnouncedProgressesAndCompletes)
{
    EXPECT_EQ(m_web.LocationURL(), "");
    Load("/a.html");
    EXPECT_TRUE(Saw(Url("/a.html")));
    EXPECT_EQ(m_web.LocationURL(), Url("/a.html"));
    EXPECT_FALSE(m_web.Busy());
    EXPECT_EQ(LastProgress, 100);
    EXPECT_EQ(LastProgressMax, 100);
    EXPECT_EQ(NavigateErrors, 0);
}

TEST_F(WebControlTest, ACancelledNavigationLeavesThePageWhereItWas)
{
    Load("/a.html");
    int before = DocumentsComplete;
    m_web.Navigate(Url("/refuse.html"));
    RunFor(500);
    EXPECT_TRUE(Saw(Url("/refuse.html")));
    EXPECT_EQ(DocumentsComplete, before);
    EXPECT_EQ(m_web.LocationURL(), Url("/a.html"));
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
    EXPECT_EQ(m_web.LocationURL(), Url("/frames.html"));

    // A refused forward step stays where it is.
    RefuseB = true;
    Navigations.clear();
    m_web.GoForward();
    RunFor(500);
    EXPECT_TRUE(Saw(Url("/b.html")));
    EXPECT_EQ(m_web.LocationURL(), Url("/frames.html"));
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
    ASSERT_TRUE(RunUntil([&] { return m_web.LocationURL() == Url("/a.html") && !m_web.Busy(); }, 20000));
    RunFor(200);
    EXPECT_EQ(NavigateErrors, 0);
}

TEST_F(WebControlTest, APageAskingForANewWindowIsAskedAndGetsNone)
{
    webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(m_web.View()), TRUE);
    size_t windowsBefore = Gtk::Window::list_toplevels().size();
    Load("/opener.html");
    ASSERT_TRUE(RunUntil([&] { return NewWindows == 1; }));
    RunFor(300);
    EXPECT_EQ(Gtk::Window::list_toplevels().size(), windowsBefore);
    EXPECT_EQ(m_web.LocationURL(), Url("/opener.html"));
}

TEST_F(WebControlTest, RefreshLoadsThePageAgain)
{
    Load("/a.html");
    Navigations.clear();
    int before = DocumentsComplete;
    m_web.Refresh();
    ASSERT_TRUE(RunUntil([&] { return DocumentsComplete > before && !m_web.Busy(); }, 20000));
    EXPECT_EQ(m_web.LocationURL(), Url("/a.html"));
}

TEST_F(WebControlTest, CursorAndActivation)
{
    Load("/a.html");
    GdkWindow* viewWindow = gtk_widget_get_window(GTK_WIDGET(m_web.View()));
    ASSERT_NE(viewWindow, nullptr);
    m_web.SetCursor(WebCursor::Hourglass);
    EXPECT_EQ(m_web.Cursor(), WebCursor::Hourglass);
    GdkCursor* cursor = gdk_window_get_cursor(viewWindow);
    ASSERT_NE(cursor, nullptr);
    m_web.SetCursor(WebCursor::Default);
    EXPECT_EQ(gdk_window_get_cursor(viewWindow), nullptr);

    m_window.present();
    RunUntil([&] { return m_window.is_active(); });
    EXPECT_FALSE(m_web.InPlaceActive());
    m_web.Widget().grab_focus();
    ASSERT_TRUE(RunUntil([&] { return m_web.InPlaceActive(); }));
}

}
}
