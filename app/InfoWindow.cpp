#include "InfoWindow.h"

#include "AboutTexts.h"
#include "MainWindow.h"
#include "ViewerArt.h"
#include "ViewerStyle.h"

#include <gdk/gdkkeysyms.h>

namespace quire {

namespace {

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
    line.set_ellipsize(Pango::ELLIPSIZE_END);
    line.set_single_line_mode(true);
}

}

InfoWindow::InfoWindow(MainWindow& mainWindow)
    : m_mainWindow(mainWindow)
{
    BuildLayout();
    ConnectHandlers();
}

InfoWindow::~InfoWindow()
{
    OnDestroy();
    // The main window outlives this one and must not reach it afterwards.
    if (m_mainWindow.Info == this)
        m_mainWindow.Info = nullptr;
}

void InfoWindow::BuildLayout()
{
    InstallViewerStyle();
    get_style_context()->add_class("quire-window");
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

    TitlePicture.set(ViewerPicture(Art::InfoTitle));
    NamePicture.set(ViewerPicture(Art::InfoName));
    SidePicture.set(ViewerPicture(Art::InfoSide));
    HelpPicture.set(ViewerPicture(Art::InfoPicture));
    StyleLine(ProductLine, "quire-about-grey");
    StyleLine(WebAddressLine, "quire-about-link");
    StyleLine(SupportLine, "quire-about-grey");

    PutInBox(Layout, m_titlePictureBox, TitlePicture, 113, 11, 74, 43);
    PutInBox(Layout, m_namePictureBox, NamePicture, 91, 54, 120, 22);
    PutInBox(Layout, m_sidePictureBox, SidePicture, 45, 82, 56, 63);
    PutInBox(Layout, m_productLineBox, ProductLine, 109, 87, 188, 13);
    PutInBox(Layout, m_webAddressLineBox, WebAddressLine, 109, 108, 188, 13);
    PutInBox(Layout, m_supportLineBox, SupportLine, 109, 130, 188, 13);
    PutInBox(Layout, m_helpPictureBox, HelpPicture, 54, 149, 198, 96);
    SetBoxCursor(m_webAddressLineBox, "pointer");
    SetBoxCursor(m_supportLineBox, "default");
    SetBoxCursor(m_helpPictureBox, "help");
    Layout.show_all();
}

// Every signal of the window and its controls is connected here.
void InfoWindow::ConnectHandlers()
{
    ConnectClick(m_productLineBox, [this] { OnProductLineClicked(); });
    ConnectClick(m_webAddressLineBox, [this] { OnWebAddressClicked(); });
    ConnectClick(m_helpPictureBox, [this] { OnHelpPictureClicked(); });
    // These have no click handler, and their clicks stop at them.
    ConnectClick(m_supportLineBox, {});
    ConnectClick(m_sidePictureBox, {});
    ConnectClick(m_titlePictureBox, {});
    ConnectClick(m_namePictureBox, {});

    signal_button_press_event().connect(sigc::mem_fun(*this, &InfoWindow::OnButtonPressEvent));
    signal_button_release_event().connect(sigc::mem_fun(*this, &InfoWindow::OnButtonReleaseEvent));
    signal_key_press_event().connect(sigc::mem_fun(*this, &InfoWindow::OnKeyPressEvent), false);
    signal_delete_event().connect(sigc::mem_fun(*this, &InfoWindow::OnDeleteEvent), false);
    // A property watcher is a plain GLib callback: an error must not unwind
    // through it, so it goes to the standard error report here.
    property_is_active().signal_changed().connect([this] {
        try {
            if (is_active()) {
                m_activeSinceShown = get_visible();
                return;
            }
            if (get_visible() && m_activeSinceShown)
                OnDeactivated();
        } catch (...) {
            ReportEscapingError();
        }
    });
}

void InfoWindow::ShowBesideMainWindow()
{
    if (!get_visible())
        m_activeSinceShown = false;
    show();
    present();
}

void InfoWindow::CloseInfoWindow()
{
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

bool InfoWindow::OnButtonPressEvent(GdkEventButton* event)
{
    if (event->type == GDK_BUTTON_PRESS && event->button == 1)
        m_backgroundPressed = true;
    return true;
}

bool InfoWindow::OnButtonReleaseEvent(GdkEventButton* event)
{
    if (event->button != 1 || !m_backgroundPressed)
        return true;
    m_backgroundPressed = false;
    OnBackgroundClicked();
    return true;
}

bool InfoWindow::OnKeyPressEvent(GdkEventKey* event)
{
    OnKeyPressed(event->keyval);
    return true;
}

bool InfoWindow::OnDeleteEvent(GdkEventAny*)
{
    OnClose();
    return true;
}

void InfoWindow::OnBackgroundClicked()
{
    CloseInfoWindow();
}

void InfoWindow::OnClose()
{
    CloseInfoWindow();
}

void InfoWindow::OnDeactivated()
{
    CloseInfoWindow();
}

void InfoWindow::OnDestroy()
{
    CloseInfoWindow();
}

void InfoWindow::OnKeyPressed(guint keyValue)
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

void InfoWindow::OnProductLineClicked()
{
    m_activeSinceShown = false;
    hide();
    m_mainWindow.show();
}

void InfoWindow::OnWebAddressClicked()
{
    m_mainWindow.Platform().DesktopOpen().Open(WebAddressLine.get_text());
}

void InfoWindow::OnHelpPictureClicked()
{
    m_mainWindow.Platform().DesktopOpen().Open(AboutPictureUrl);
}

}
