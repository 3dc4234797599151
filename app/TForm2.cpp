/*
 * Builds a small window of pictures and text lines at fixed places, and gives the screen back to
 * the main window when it closes. A click on the bare background, a closing key, a delete request,
 * loss of activation and destruction all end in CloseInfoWindow. Two flags steer this: one pairs a
 * press with its release, the other tells whether the window has been active since it was shown.
 * The main window is held by reference, so it has to outlive this one.
 */
#include "TForm2.h"

#include "AboutTexts.h"
#include "TForm1.h"
#include "ViewerArt.h"
#include "ViewerStyle.h"

#include <gdk/gdkkeysyms.h>

namespace quire {

namespace {

// Images and labels have no window of their own to receive mouse events, so the event box receives
// them instead. Its own window is invisible, which lets the form's background show behind the
// control.
void PutInBox(Gtk::Fixed& layout, Gtk::EventBox& box, Gtk::Widget& control, int left, int top, int width, int height)
{
    control.set_size_request(width, height);
    box.add(control);
    box.set_visible_window(false);
    box.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    layout.put(box, left, top);
}

void SetBoxCursor(Gtk::EventBox& box, const char* cursorName)
{
    // A widget has no GDK window before it is realized, so the cursor waits for that signal. The
    // name is kept as a bare pointer and must live as long as the box, as a string literal does.
    box.signal_realize().connect([&box, cursorName] {
        if (auto window = box.get_window())
            window->set_cursor(Gdk::Cursor::create(box.get_display(), cursorName));
    });
}

// A click is a left press and release; either one is kept from the window below.
void ConnectClick(Gtk::EventBox& box, std::function<void()> click)
{
    box.signal_button_press_event().connect([](GdkEventButton*) { return true; });
    box.signal_button_release_event().connect([click = std::move(click)](GdkEventButton* event) {
        if (event->button == 1 && click)
            click();
        return true;
    });
}

void StyleLine(Gtk::Label& line, const char* styleClass)
{
    line.get_style_context()->add_class("quire-about-line");
    line.get_style_context()->add_class(styleClass);
    line.set_xalign(0.0f);
    // A text too wide for its line ends in an ellipsis; otherwise the label would ask for its full
    // width and could run past the form's edge.
    line.set_ellipsize(Pango::ELLIPSIZE_END);
    line.set_single_line_mode(true);
}

}

TForm2::TForm2(TForm1& mainWindow)
    : m_mainWindow(mainWindow)
{
    BuildLayout();
    ConnectHandlers();
}

TForm2::~TForm2()
{
    // Runs first, while the widgets still exist, because it hides the window and may show the main
    // one.
    FormDestroy();
    // The main window outlives this one and must not reach it afterwards.
    if (m_mainWindow.Form2 == this)
        m_mainWindow.Form2 = nullptr;
}

void TForm2::BuildLayout()
{
    InstallViewerStyle();
    get_style_context()->add_class("quire-form");
    set_title("eBook Info");
    set_type_hint(Gdk::WINDOW_TYPE_HINT_UTILITY);
    set_deletable(false);
    set_resizable(false);
    set_keep_above(true);
    set_skip_taskbar_hint(true);
    set_transient_for(m_mainWindow);
    set_position(Gtk::WIN_POS_CENTER_ON_PARENT);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::KEY_PRESS_MASK);
    add(Layout);
    Layout.set_size_request(301, 249);

    Image3.set(ViewerPicture(Art::InfoTitle));
    Image4.set(ViewerPicture(Art::InfoName));
    Image2.set(ViewerPicture(Art::InfoSide));
    Image1.set(ViewerPicture(Art::InfoPicture));
    StyleLine(AboutBoxMemo1, "quire-about-grey");
    StyleLine(AboutBoxMemo2, "quire-about-link");
    StyleLine(AboutBoxMemo3, "quire-about-grey");

    // Places are pixels within the 301 by 249 layout: the text lines run from 109 to 109 + 188 =
    // 297, and the lowest picture ends at 149 + 96 = 245.
    PutInBox(Layout, m_image3Box, Image3, 113, 11, 74, 43);
    PutInBox(Layout, m_image4Box, Image4, 91, 54, 120, 22);
    PutInBox(Layout, m_image2Box, Image2, 45, 82, 56, 63);
    PutInBox(Layout, m_memo1Box, AboutBoxMemo1, 109, 87, 188, 13);
    PutInBox(Layout, m_memo2Box, AboutBoxMemo2, 109, 108, 188, 13);
    PutInBox(Layout, m_memo3Box, AboutBoxMemo3, 109, 130, 188, 13);
    PutInBox(Layout, m_image1Box, Image1, 54, 149, 198, 96);
    SetBoxCursor(m_memo2Box, "pointer");
    SetBoxCursor(m_memo3Box, "default");
    SetBoxCursor(m_image1Box, "help");
    // Shows the contents only; the window itself stays hidden until ShowBesideMainWindow.
    Layout.show_all();
}

// Every signal of the window and its controls is connected here.
void TForm2::ConnectHandlers()
{
    ConnectClick(m_memo1Box, [this] { AboutBoxMemo1Click(); });
    ConnectClick(m_memo2Box, [this] { AboutBoxMemo2Click(); });
    ConnectClick(m_image1Box, [this] { Image1Click(); });
    // These have no click handler, and their clicks stop at them.
    ConnectClick(m_memo3Box, {});
    ConnectClick(m_image2Box, {});
    ConnectClick(m_image3Box, {});
    ConnectClick(m_image4Box, {});

    signal_button_press_event().connect(sigc::mem_fun(*this, &TForm2::OnButtonPress));
    signal_button_release_event().connect(sigc::mem_fun(*this, &TForm2::OnButtonRelease));
    // The false connects the handler ahead of the default one, so its true result keeps GTK's own
    // key handling from running.
    signal_key_press_event().connect(sigc::mem_fun(*this, &TForm2::OnKeyPress), false);
    signal_delete_event().connect(sigc::mem_fun(*this, &TForm2::OnDelete), false);
    // A property watcher is a plain GLib callback: an error must not unwind
    // through it, so it goes to the standard error report here.
    property_is_active().signal_changed().connect([this] {
        try {
            if (is_active()) {
                m_activeSinceShown = get_visible();
                return;
            }
            if (get_visible() && m_activeSinceShown)
                FormDeactivate();
        } catch (...) {
            ReportEscapingError();
        }
    });
}

void TForm2::ShowBesideMainWindow()
{
    // A window already on screen keeps its flag: it may be active now, and would otherwise ignore
    // its next loss of activation.
    if (!get_visible())
        m_activeSinceShown = false;
    show();
    present();
}

void TForm2::CloseInfoWindow()
{
    // Cleared before hiding, so that the loss of activation which hiding brings is not taken for
    // the reader turning to another window.
    m_activeSinceShown = false;
    hide();
    // On the way out the main window stays as the way out left it: showing
    // it again would map it after its close box, or run its first showing
    // while the windows are being destroyed.
    if (m_mainWindow.App().Terminated())
        return;
    m_mainWindow.show();
    m_mainWindow.SetEnabled(true);
}

bool TForm2::OnButtonPress(GdkEventButton* event)
{
    // GDK reports a double click with an extra press event of another type, which is not counted
    // here. A release without a counted press before it does nothing.
    if (event->type == GDK_BUTTON_PRESS && event->button == 1)
        m_backgroundPressed = true;
    return true;
}

bool TForm2::OnButtonRelease(GdkEventButton* event)
{
    if (event->button != 1 || !m_backgroundPressed)
        return true;
    m_backgroundPressed = false;
    FormClick();
    return true;
}

bool TForm2::OnKeyPress(GdkEventKey* event)
{
    FormKeyPress(event->keyval);
    return true;
}

bool TForm2::OnDelete(GdkEventAny*)
{
    FormClose();
    // True keeps GTK from destroying the window, so it can be shown again.
    return true;
}

void TForm2::FormClick()
{
    CloseInfoWindow();
}

void TForm2::FormClose()
{
    CloseInfoWindow();
}

void TForm2::FormDeactivate()
{
    CloseInfoWindow();
}

void TForm2::FormDestroy()
{
    CloseInfoWindow();
}

void TForm2::FormKeyPress(guint keyValue)
{
    switch (keyValue) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_Escape:
    case GDK_KEY_space:
        CloseInfoWindow();
        break;
    default:
        break;
    }
}

void TForm2::AboutBoxMemo1Click()
{
    // Clearing the flag keeps FormDeactivate out of this path. Unlike CloseInfoWindow, it leaves
    // the main window's enabled state as it is.
    m_activeSinceShown = false;
    hide();
    m_mainWindow.show();
}

void TForm2::AboutBoxMemo2Click()
{
    // get_text returns the whole text, even where the label shows it shortened.
    m_mainWindow.Platform().DesktopOpen().Open(AboutBoxMemo2.get_text());
}

void TForm2::Image1Click()
{
    m_mainWindow.Platform().DesktopOpen().Open(AboutPictureUrl);
}

}
