/*
 * Drives GTK windows with input sent through XTest, so that events come from the X server as a
 * user's would, and builds and tears down the viewer under test. The pointer helpers turn a place
 * in a widget into screen coordinates, move there first and only then send a button. After
 * sending, they sync with the server and run the main loop, so a caller can check the result at
 * once. Pointer, focus and held buttons belong to the display and carry over from one call to the
 * next.
 */
#include "ViewerFixture.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>
#include <glib.h>

#include <iterator>

namespace quire::testing {

namespace {

Display* XDisplay()
{
    // GTK's own connection, so that the sync in HandleFakeInput covers the input sent here. The
    // cast needs GDK's X11 backend.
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
void PointAt(GtkWindow* window, int x, int y)
{
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &originX, &originY);
    // XTest wants screen coordinates: with the window's origin at (100, 50), the point (20, 10)
    // becomes (120, 60). The last argument is a delay, and CurrentTime is 0, so nothing waits.
    XTestFakeMotionEvent(XDisplay(), -1, originX + x, originY + y, CurrentTime);
    HandleFakeInput();
    RunFor(30);
}

void PointAtMiddle(GtkWidget* widget)
{
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(
        widget, top, gtk_widget_get_allocated_width(widget) / 2, gtk_widget_get_allocated_height(widget) / 2, &x, &y);
    PointAt(GTK_WINDOW(top), x, y);
}

void SendButton(unsigned button, bool press)
{
    XTestFakeButtonEvent(XDisplay(), button, press ? True : False, CurrentTime);
    HandleFakeInput();
    RunFor(60);
}

}

void PointOver(GtkWidget* widget)
{
    PointAtMiddle(widget);
}

// The button stays down until ReleaseOn, which moves the pointer again first; naming another
// widget there makes a drag.
void PressOn(GtkWidget* widget, unsigned button)
{
    PointAtMiddle(widget);
    SendButton(button, true);
}

void ReleaseOn(GtkWidget* widget, unsigned button)
{
    PointAtMiddle(widget);
    SendButton(button, false);
}

void ClickAt(GtkWindow* window, int x, int y)
{
    PointAt(window, x, y);
    SendButton(1, true);
    SendButton(1, false);
}

void KeyOn(GtkWindow* window, guint keyValue)
{
    gtk_window_present(window);
    RunUntil([&] { return gtk_window_is_active(window); });
    KeyCode code = XKeysymToKeycode(XDisplay(), keyValue);
    XTestFakeKeyEvent(XDisplay(), code, True, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), code, False, CurrentTime);
    HandleFakeInput();
    RunFor(60);
}

void KeysOn(GtkWindow* window, std::initializer_list<guint> keyValues)
{
    gtk_window_present(window);
    RunUntil([&] { return gtk_window_is_active(window); });
    for (guint keyValue : keyValues)
        XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), keyValue), True, CurrentTime);
    for (auto keyValue = std::rbegin(keyValues); keyValue != std::rend(keyValues); ++keyValue)
        XTestFakeKeyEvent(XDisplay(), XKeysymToKeycode(XDisplay(), *keyValue), False, CurrentTime);
    HandleFakeInput();
    RunFor(60);
}

void WheelOn(GtkWidget* widget, unsigned wheelButton, guint heldKey)
{
    PointAtMiddle(widget);
    KeyCode held = XKeysymToKeycode(XDisplay(), heldKey);
    // X reports a wheel notch as a button press and release. Both fall while the key is down, so
    // the event carries the modifier.
    XTestFakeKeyEvent(XDisplay(), held, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), wheelButton, True, CurrentTime);
    XTestFakeButtonEvent(XDisplay(), wheelButton, False, CurrentTime);
    XTestFakeKeyEvent(XDisplay(), held, False, CurrentTime);
    HandleFakeInput();
    RunFor(100);
}

void TypeOn(GtkWindow* window, const std::string& text)
{
    // Only the key is sent, never Shift, so a capital would arrive as a small letter.
    for (char character : text)
        KeyOn(window, gdk_unicode_to_keyval(static_cast<guint32>(character)));
}

namespace {

gboolean NoteDrawn(GtkWidget*, cairo_t*, gpointer drawn)
{
    *static_cast<bool*>(drawn) = true;
    return FALSE;
}

}

void ShowAndWait(GtkWindow* window)
{
    gtk_widget_show(GTK_WIDGET(window));
    bool drawn = false;
    gulong watcher = g_signal_connect_after(window, "draw", G_CALLBACK(NoteDrawn), &drawn);
    RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) && drawn; });
    // The handler writes to a local variable, so it must be gone before this function returns.
    g_signal_handler_disconnect(window, watcher);
    // There is no window manager on the test display to give a new window
    // the focus; ask for it as one would.
    gtk_window_present(window);
    RunUntil([&] { return gtk_window_is_active(window); }, 2000);
    RunFor(50);
}

void ViewerTest::TearDown()
{
    // Both point into the main window, so they are cleared before it goes.
    Splash = nullptr;
    Info = nullptr;
    Main.reset();
    RunFor(20);
}

void ViewerTest::Open(const TestBook& book)
{
    // The path must be set before the window is made from Platform.
    Platform.Application.BookPath = WriteTestBook(book);
    Main = MakeMainWindow();
    Info = &Main->Info();
    Splash = &Main->Splash();
}

std::string ViewerTest::StartUrl() const
{
    return "http://127.0.0.1:" + std::to_string(Main->ServerPort()) + "/index.html";
}

int DarkPixelsOnScreen(GtkWidget* widget)
{
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(widget), 0, 0,
        gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    if (!shot)
        return -1;
    int dark = 0;
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    for (int y = 0; y < gdk_pixbuf_get_height(shot); ++y) {
        for (int x = 0; x < gdk_pixbuf_get_width(shot); ++x) {
            const guchar* pixel = pixels + y * stride + x * channels;
            // Dark means a channel average below 96: (90, 90, 90) sums to 270 and counts, (100,
            // 100, 100) sums to 300 and does not. Alpha is ignored.
            if (pixel[0] + pixel[1] + pixel[2] < 3 * 96)
                ++dark;
        }
    }
    g_object_unref(shot);
    return dark;
}

}
