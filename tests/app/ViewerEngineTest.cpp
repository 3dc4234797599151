// The viewer's windows on the real application object, the real web engine
// and the real key file, reading a book made by the real packer: what the
// reader meets of the navigation control and the lock-down.

#include "EnginePlatform.h"
#include "RunningBook.h"
#include "ViewerFixture.h"

#include "WebKitWeb.h"

#include <gdk/gdkx.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace quire::testing {
namespace {

const std::string Fill = "style='display:block;position:fixed;left:0;top:0;width:100%;height:100%'";

// A listening socket that never answers: a page from it stays loading.
class SilentServer {
public:
    SilentServer()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 8);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { close(m_socket); }
    int Port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// The top-level windows shown of the type.
std::vector<GtkWindow*> ShownWindows(GtkWindowType type)
{
    std::vector<GtkWindow*> shown;
    quire::OwnedList windows(gtk_window_list_toplevels());
    for (GList* item = windows.Get(); item; item = item->next) {
        auto* window = GTK_WINDOW(item->data);
        if (gtk_window_get_window_type(window) == type && gtk_widget_get_mapped(GTK_WIDGET(window)))
            shown.push_back(window);
    }
    return shown;
}

GtkWidget* ShownContextMenu()
{
    for (GtkWindow* window : ShownWindows(GTK_WINDOW_POPUP)) {
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
        if (child && GTK_IS_MENU(child))
            return child;
    }
    return nullptr;
}

size_t ShownNormalWindows()
{
    return ShownWindows(GTK_WINDOW_TOPLEVEL).size();
}

class ViewerEngineTest : public RunningBookTest {
protected:
    void SetUp() override
    {
        OpenTestBook(
            {
                { "/index.html", "<html><body style='background:#3366cc'>start</body></html>" },
                { "/b.html", "<html><body style='background:#cc6633'>page b</body></html>" },
                { "/new-window.html",
                    "<html><body><a " + Fill
                        + " target='_blank' href='b.html' onclick=\"document.title = 'clicked'\">b</a></body></html>" },
            },
            { "--title", "Engine Book", "--width", "800", "--height", "600", "--top", "10", "--left", "10" });
    }

    GtkWidget* Page() { return Main->Browser().Widget(); }

    // What the key file holds of the five values, in the activation order, "-" for a missing one.
    std::string StoredValues() const
    {
        std::string values;
        for (const char* name : ActivationOrder) {
            auto value = Platform->Store().Read(name);
            values += value ? std::to_string(*value) : "-";
        }
        return values;
    }

    void GiveThePageTheFocus()
    {
        PressOn(Page(), 1);
        ReleaseOn(Page(), 1);
        ASSERT_TRUE(RunUntil([&] { return Main->Browser().HasTakenFocus(); }));
    }
};

TEST_F(ViewerEngineTest, SwitchingToAnotherProgramAndBackWritesTheValues)
{
    ASSERT_TRUE(RunUntil([&] { return StoredValues() == "11111"; })) << StoredValues();
    // Another program takes the keyboard focus.
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XFlush(display);
    ASSERT_TRUE(RunUntil([&] { return StoredValues() == "00000"; })) << StoredValues();
    Main->Server()->SetActive(false);
    gtk_window_present(Main->Window());
    ASSERT_TRUE(RunUntil([&] { return StoredValues() == "11111"; })) << StoredValues();
    EXPECT_TRUE(Main->Server()->Active());
}

TEST_F(ViewerEngineTest, ALinkWithTargetBlankOpensNothing)
{
    Load("/new-window.html");
    size_t windowsBefore = ShownNormalWindows();
    PressOn(Page(), 1);
    ReleaseOn(Page(), 1);
    ASSERT_TRUE(RunUntil([&] {
        const char* title = webkit_web_view_get_title(View());
        return title && std::string(title) == "clicked";
    }));
    RunFor(500);
    EXPECT_EQ(ShownNormalWindows(), windowsBefore);
    EXPECT_EQ(Main->Browser().CurrentUri(), Url("/new-window.html"));
}

// The browser takes the focus as soon as the window is shown, so a right
// click anywhere in the viewer opens the info window from the start.
TEST_F(ViewerEngineTest, ARightClickOnThePageOrAButtonOpensTheInfoWindowAndNoContextMenu)
{
    // With the values at 0 the page's own menu would show: only the filter keeps it away.
    WriteRestrictions(Platform->Store(), 0, ActivationOrder);
    ASSERT_TRUE(RunUntil([&] { return Main->Browser().HasTakenFocus(); }));
    for (GtkWidget* target : { Page(), Main->Toolbar().Home().Widget() }) {
        SCOPED_TRACE(target == Page() ? "on the page" : "on the Home button");
        gtk_widget_hide(GTK_WIDGET(Info->Window()));
        PressOn(target, 3);
        ReleaseOn(target, 3);
        EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(Info->Window())); }));
        RunFor(300);
        EXPECT_EQ(ShownContextMenu(), nullptr);
    }
}

TEST_F(ViewerEngineTest, ALeftPressWhileThePageLoadsIsLostAndShowsTheHourglass)
{
    GiveThePageTheFocus();
    Main->Toolbar().OnCoolDown();
    SilentServer silent;
    Main->Browser().Navigate("http://127.0.0.1:" + std::to_string(silent.Port()) + "/slow.html");
    ASSERT_TRUE(RunUntil([&] { return Main->Browser().Busy(); }));

    PressOn(Main->Toolbar().About(), 1);
    ReleaseOn(Main->Toolbar().About(), 1);
    RunFor(300);
    EXPECT_FALSE(Info->IsVisible());
    EXPECT_EQ(Main->Browser().Cursor(), WebCursor::Hourglass);

    Load("/b.html");
    EXPECT_EQ(Main->Browser().Cursor(), WebCursor::Default);
    PressOn(Main->Toolbar().About(), 1);
    ReleaseOn(Main->Toolbar().About(), 1);
    EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(Info->Window())); }));
}

// A port of 127.0.0.1 nobody listens on: a connection to it is refused.
int ClosedPort()
{
    SilentServer server;
    return server.Port();
}

// Still on the blank page of start-up, a failed navigation is tried again and
// the buttons stay as they are: the page shown is the blank one, whatever
// address is being requested.
TEST_F(ViewerEngineTest, ANavigationErrorFromTheBlankPageLeavesTheButtonsAlone)
{
    Main->Toolbar().CoolDown().SetEnabled(false);
    Main->Browser().Navigate("about:blank");
    ASSERT_TRUE(RunUntil([&] { return Main->Browser().CurrentUri() == "about:blank" && !Main->Browser().Busy(); }, 20000));
    for (ToolbarAction action : { ToolbarAction::Home, ToolbarAction::Back, ToolbarAction::Forward, ToolbarAction::Stop, ToolbarAction::Refresh })
        Main->Toolbar().SetEnabled(action, false);
    int failures = 0;
    auto countFailure = +[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) -> gboolean {
        ++*static_cast<int*>(data);
        return FALSE;
    };
    gulong watch = g_signal_connect(View(), "load-failed", G_CALLBACK(countFailure), &failures);
    Main->Browser().Navigate("http://127.0.0.1:" + std::to_string(ClosedPort()) + "/index.html");
    bool failed = RunUntil([&] { return failures > 0; }, 20000);
    RunFor(300);
    g_signal_handler_disconnect(View(), watch);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(Main->Toolbar().Home().Enabled());
    EXPECT_FALSE(Main->Toolbar().Forward().Enabled());
    EXPECT_FALSE(Main->Toolbar().Refresh().Enabled());
}

TEST_F(ViewerEngineTest, ANavigationErrorBringsHomeForwardAndRefreshBack)
{
    Main->Toolbar().CoolDown().SetEnabled(false);
    for (ToolbarAction action : { ToolbarAction::Home, ToolbarAction::Back, ToolbarAction::Forward, ToolbarAction::Stop, ToolbarAction::Refresh })
        Main->Toolbar().SetEnabled(action, false);
    Main->Browser().Navigate(Url("/not-in-the-book.html"));
    ASSERT_TRUE(RunUntil([&] { return Main->Toolbar().Home().Enabled(); }, 20000));
    EXPECT_TRUE(Main->Toolbar().Forward().Enabled());
    EXPECT_TRUE(Main->Toolbar().Refresh().Enabled());
    EXPECT_FALSE(Main->Toolbar().Back().Enabled());
    EXPECT_FALSE(Main->Toolbar().Stop().Enabled());
}

// The sample book as the real packer makes it, read by the viewer on the
// real engine and the real page server: what pages use today arrives with
// its type and works in the window. Results come back through the page's
// title, which a script in the page sets.
class SampleBookPagesTest : public RunningBookTest {
protected:
    void SetUp() override
    {
        OpenSampleBook(
            { "--title", "Making a Quire", "--width", "900", "--height", "680", "--top", "0", "--left", "0" });
    }


    void RunInPage(const std::string& script)
    {
        webkit_web_view_evaluate_javascript(View(), script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    // Waits until the page's title starts with the prefix; gives back the title then.
    std::string TitleStartingWith(const std::string& prefix, int timeoutMs = 20000)
    {
        RunUntil([&] { return Title().rfind(prefix, 0) == 0; }, timeoutMs);
        return Title();
    }

    // The browser's part of the window as the X server shows it.
    GObjectRef<GdkPixbuf> ShotOfThePage()
    {
        GtkWidget* page = Main->Browser().Widget();
        GtkWidget* window = GTK_WIDGET(Main->Window());
        int left = 0;
        int top = 0;
        gtk_widget_translate_coordinates(page, window, 0, 0, &left, &top);
        return GObjectRef<GdkPixbuf>::Adopt(gdk_pixbuf_get_from_window(gtk_widget_get_window(window), left, top,
            gtk_widget_get_allocated_width(page), gtk_widget_get_allocated_height(page)));
    }
};

// How many pixels of the picture are within `tolerance` of the colour in each channel.
int CountColour(GdkPixbuf* shot, int red, int green, int blue, int tolerance)
{
    int count = 0;
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
        const guint8* row = gdk_pixbuf_read_pixels(shot) + y * gdk_pixbuf_get_rowstride(shot);
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            const guint8* pixel = row + x * gdk_pixbuf_get_n_channels(shot);
            if (std::abs(pixel[0] - red) <= tolerance && std::abs(pixel[1] - green) <= tolerance
                && std::abs(pixel[2] - blue) <= tolerance)
                ++count;
        }
    }
    return count;
}

TEST_F(SampleBookPagesTest, ThePracticeSheetLinkShowsThePdfInTheWindow)
{
    RunInPage("document.querySelector('a[href=\"documents/practice-sheet.pdf\"]').click()");
    ASSERT_TRUE(Loaded("/documents/practice-sheet.pdf"));
    // The sheet's page fills the view: white paper, where the book's pages are
    // cream, with the sheet's red fold lines drawn on it.
    bool shown = RunUntil([&] {
        GObjectRef<GdkPixbuf> shot = ShotOfThePage();
        if (!shot)
            return false;
        int area = gdk_pixbuf_get_width(shot.Get()) * gdk_pixbuf_get_height(shot.Get());
        return CountColour(shot.Get(), 0xff, 0xff, 0xff, 2) > area / 2
            && CountColour(shot.Get(), 0xb8, 0x33, 0x29, 10) > 100 && CountColour(shot.Get(), 0xfb, 0xf7, 0xec, 2) < area / 100;
    }, 30000);
    EXPECT_TRUE(shown) << "no page of the PDF on the screen";
    EXPECT_EQ(Main->Browser().CurrentUri(), Url("/documents/practice-sheet.pdf"));
}

TEST_F(SampleBookPagesTest, TheSvgFigureIsDrawn)
{
    Load("/chapters/on-screen.html");
    RunInPage("const figure = document.getElementById('quire-figure');"
              "const shown = () => document.title = 'figure ' + figure.naturalWidth + 'x' + figure.naturalHeight;"
              "figure.complete ? shown() : figure.addEventListener('load', shown);"
              "figure.addEventListener('error', () => document.title = 'figure broken');");
    EXPECT_EQ(TitleStartingWith("figure"), "figure 480x220");
}

TEST_F(SampleBookPagesTest, TheModuleScriptRuns)
{
    Load("/chapters/on-screen.html");
    RunInPage("document.title = 'note: ' + document.getElementById('module-note').textContent");
    EXPECT_EQ(TitleStartingWith("note: "),
        "note: Four sheets folded once: 8 leaves, 16 pages. (This line was written by a module script.)");
}

TEST_F(SampleBookPagesTest, TheVideoPlaysAndSeeksToTheTimeAsked)
{
    Load("/chapters/on-screen.html");
    // Muted, as a page may start a video without a click only so.
    RunInPage("const clip = document.getElementById('clip');"
              "clip.muted = true;"
              "clip.addEventListener('error', () => document.title = 'video error ' + clip.error.code);"
              "clip.addEventListener('timeupdate', function played() {"
              "  if (clip.currentTime < 0.5) return;"
              "  clip.removeEventListener('timeupdate', played);"
              "  document.title = 'played';"
              "  clip.pause();"
              "  clip.addEventListener('seeked', () => document.title = 'seeked at ' + clip.currentTime, { once: true });"
              "  clip.currentTime = 2.5;"
              "});"
              "clip.play().catch(failure => document.title = 'play refused: ' + failure);");
    EXPECT_EQ(TitleStartingWith("seeked", 30000), "seeked at 2.5");
}

}
}
