#include "ViewerFixture.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <glib.h>

namespace quire::testing {

bool RunUntil(const std::function<bool()>& condition, int timeoutMs)
{
    gint64 deadline = g_get_monotonic_time() + gint64 { timeoutMs } * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        if (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        else
            g_usleep(2000);
    }
    return true;
}

void RunFor(int milliseconds)
{
    gint64 deadline = g_get_monotonic_time() + gint64 { milliseconds } * 1000;
    RunUntil([deadline] { return g_get_monotonic_time() > deadline; }, milliseconds + 1000);
}

namespace {

Display* XDisplay()
{
    return GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
}

// Waits until the server has turned what XTest sent into events for this
// client (the round trip brings them in), then handles all of them: a fixed
// pause alone loses to a busy machine.
void HandleFakeInput()
{
    XSync(XDisplay(), False);
    RunUntil([] { return !gtk_events_pending(); }, 2000);
}

// Moves the real pointer to a point of the window, in the window's coordinates.
void PointAt(Gtk::Window& window, int x, int y)
{
    int originX = 0;
    int originY = 0;
    window.get_window()->get_origin(originX, originY);
    XTestFakeMotionEvent(XDisplay(), -1, originX + x, originY + y, CurrentTime);
    HandleFakeInput();
    RunFor(30);
}

void PointAtMiddle(Gtk::Widget& widget)
{
    auto* top = dynamic_cast<Gtk::Window*>(widget.get_toplevel());
    int x = 0;
    int y = 0;
    widget.translate_coordinates(*top, widget.get_allocated_width() / 2, widget.get_allocated_height() / 2, x, y);
    PointAt(*top, x, y);
}

void SendButton(unsigned button, bool press)
{
    XTestFakeButtonEvent(XDisplay(), button, press ? True : False, CurrentTime);
    HandleFakeInput();
    RunFor(60);
}

}

void PointOver(Gtk::Widget& widget)
{
    PointAtMiddle(widget);
}

void PressOn(Gtk::Widget& widget, unsigned button)
{
    PointAtMiddle(widget);
    SendButton(button, true);
}

void ReleaseOn(Gtk::Widget& widget, unsigned button)
{
    PointAtMiddle(widget);
    SendButton(button, false);
}

void ClickAt(Gtk::Window& window, int x, int y)
{
    PointAt(window, x, y);
    SendButton(1, true);
    SendButton(1, false);
}

void KeyOn(Gtk::Window& window, guint keyValue)
{
    window.present();
    RunUntil([&] { return window.is_active(); });
    KeyCode code = XKeysymToKeycode(XDisplay(), keyValue);
    XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
    HandleFakeInput();
    RunFor(60);
}

void ShowAndWait(Gtk::Window& window)
{
    window.show();
    bool drawn = false;
    auto connection = window.signal_draw().connect([&drawn](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
    }, true);
    RunUntil([&] { return window.get_mapped() && drawn; });
    connection.disconnect();
    // There is no window manager on the test display to give a new window
    // the focus; ask for it as one would.
    window.present();
    RunUntil([&] { return window.is_active(); }, 2000);
    RunFor(50);
}

void ViewerTest::TearDown()
{
    Splash.reset();
    Info.reset();
    Main.reset();
    RunFor(20);
}

void ViewerTest::Open(const TestBook& book)
{
    Platform.Application.BookPath = WriteTestBook(book);
    Main = MakeMainWindow();
    Info = std::make_unique<InfoWindow>(*Main);
    Splash = std::make_unique<SplashWindow>(*Main);
    Main->SetSecondaryWindows(*Info, *Splash);
}

std::string ViewerTest::StartUrl() const
{
    return "http://127.0.0.1:" + std::to_string(Main->ServerPort) + "/index.html";
}

}
