#pragma once

// A viewer on fakes: the real windows, a real book file made by the archive
// writer and the real page server, with the browser, the application
// object, the shell and the screen faked.

#include "FakePlatform.h"
#include "MainWindow.h"
#include "GlibOwners.h"
#include "TestBooks.h"

#include <gtest/gtest.h>

#include "RunUntil.h"

#include <functional>
#include <initializer_list>
#include <string>
#include <memory>

namespace quire::testing {

// RunFor serves checks that something does not happen.
using test::RunFor;
using test::RunUntil;

// Real input through the X server (XTest): the pointer moves to the
// middle of the widget, then the button goes down or up.
void PressOn(GtkWidget*, unsigned button);
void ReleaseOn(GtkWidget*, unsigned button);
// Moves the real pointer to the middle of the widget.
void PointOver(GtkWidget*);
// The same on an image button.
inline void PressOn(const ImageButton& button, unsigned mouseButton) { PressOn(button.Widget(), mouseButton); }
inline void ReleaseOn(const ImageButton& button, unsigned mouseButton) { ReleaseOn(button.Widget(), mouseButton); }
inline void PointOver(const ImageButton& button) { PointOver(button.Widget()); }
// A left click at a point of the window, in the window's coordinates.
void ClickAt(GtkWindow*, int x, int y);
// A key pressed and released while the window has the focus.
void KeyOn(GtkWindow*, guint keyValue);
// Keys held down in order and released the other way round, such as
// { GDK_KEY_Alt_L, GDK_KEY_Left }, while the window has the focus.
void KeysOn(GtkWindow*, std::initializer_list<guint> keyValues);
// One notch of the mouse wheel (button 4 up, 5 down) over the middle of the
// widget while the key is held down.
void WheelOn(GtkWidget*, unsigned wheelButton, guint heldKey);
// Types lower-case letters and digits, a key for each.
void TypeOn(GtkWindow*, const std::string& text);

// The text a label shows.
inline std::string LabelText(GtkWidget* label) { return gtk_label_get_text(GTK_LABEL(label)); }

// The window's title, empty when it has none.
inline std::string WindowTitle(GtkWindow* window)
{
    const char* title = gtk_window_get_title(window);
    return title ? title : "";
}

// The widget's tool tip, empty when it has none.
inline std::string TooltipText(GtkWidget* widget)
{
    return OwnedText(gtk_widget_get_tooltip_text(widget)).String();
}

// A plain top-level window of the test's own, to take the activation from the viewer's.
class PlainWindow {
public:
    PlainWindow() : m_window(gtk_window_new(GTK_WINDOW_TOPLEVEL)) { }
    ~PlainWindow() { gtk_widget_destroy(m_window); }
    PlainWindow(const PlainWindow&) = delete;
    PlainWindow& operator=(const PlainWindow&) = delete;
    GtkWindow* Window() const { return GTK_WINDOW(m_window); }

private:
    GtkWidget* m_window;
};

// Pixels of the widget as it is on the screen dark enough to be text on a
// light ground; -1 when the screen cannot be read.
int DarkPixelsOnScreen(GtkWidget*);

// Shows the window and waits until it is on the screen, drawn and has the focus.
void ShowAndWait(GtkWindow*);

class ViewerTest : public ::testing::Test {
protected:
    void TearDown() override;

    // Writes the book and creates the main window on it, which makes the other two, as the program does.
    void Open(const TestBook&);
    // The main window Open creates; a test may stand in a derived one.
    virtual std::unique_ptr<MainWindow> MakeMainWindow() { return std::make_unique<MainWindow>(Platform); }

    FakeWeb& Browser() { return *Platform.LastWeb; }
    FakeApplication& App() { return Platform.Application; }
    std::string StartUrl() const;

    FakePlatform Platform;
    std::unique_ptr<MainWindow> Main;
    // The main window's own, while it lives.
    InfoWindow* Info = nullptr;
    SplashWindow* Splash = nullptr;
};

}
