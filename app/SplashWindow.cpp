#include "SplashWindow.h"

#include "MainWindow.h"
#include "ViewerStyle.h"

namespace quire {

namespace {

constexpr int PictureWidth = 404;
constexpr int PictureHeight = 282;

}

SplashWindow::SplashWindow(MainWindow& mainWindow)
    : DelayTimer(4000, false)
    , m_mainWindow(mainWindow)
{
    InstallViewerStyle();
    get_style_context()->add_class("quire-window");
    set_decorated(false);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_SPLASHSCREEN);
    set_keep_above(true);
    set_skip_taskbar_hint(true);
    set_resizable(false);
    set_position(Gtk::WIN_POS_CENTER);
    set_default_size(406, 284);

    PictureFrame.set_shadow_type(Gtk::SHADOW_OUT);
    PictureFrame.get_style_context()->add_class("quire-panel");
    Picture.set_size_request(PictureWidth, PictureHeight);
    PictureBox.add(Picture);
    PictureFrame.add(PictureBox);
    add(PictureFrame);
    show_all_children();

    // The picture shows that the book is starting.
    PictureBox.signal_realize().connect([this] {
        if (auto window = PictureBox.get_window())
            window->set_cursor(Gdk::Cursor::create(get_display(), "progress"));
    });
    DelayTimer.OnTimer = [this] { OnDelayElapsed(); };
}

// The main window outlives this one and must not reach it afterwards.
SplashWindow::~SplashWindow()
{
    if (m_mainWindow.Splash == this)
        m_mainWindow.Splash = nullptr;
}

void SplashWindow::SetPicture(const Glib::RefPtr<Gdk::Pixbuf>& picture)
{
    Picture.set(picture->scale_simple(PictureWidth, PictureHeight, Gdk::INTERP_BILINEAR));
}

void SplashWindow::OnDelayElapsed()
{
    m_mainWindow.SetEnabled(true);
    m_mainWindow.OnHomeClicked();
    DelayTimer.SetEnabled(false);
    hide();
}

}
