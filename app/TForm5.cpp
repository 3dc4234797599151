/*
 * Shows a picture in an undecorated window until a timer tick enables the main window, opens the
 * start page and hides the picture again. The class itself neither shows the window nor starts the
 * timer.
 */
#include "TForm5.h"

#include "TForm1.h"
#include "ViewerStyle.h"

namespace quire {

namespace {

constexpr int ImageWidth = 404;
constexpr int ImageHeight = 282;

}

TForm5::TForm5(TForm1& mainWindow)
    : Timer1(4000, false)
    , m_mainWindow(mainWindow)
{
    InstallViewerStyle();
    get_style_context()->add_class("quire-form");
    set_decorated(false);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_SPLASHSCREEN);
    set_keep_above(true);
    set_skip_taskbar_hint(true);
    set_resizable(false);
    set_position(Gtk::WIN_POS_CENTER);
    set_default_size(406, 284);

    Panel1.set_shadow_type(Gtk::SHADOW_OUT);
    Panel1.get_style_context()->add_class("quire-panel");
    Image1.set_size_request(ImageWidth, ImageHeight);
    Image1Box.add(Image1);
    Panel1.add(Image1Box);
    add(Panel1);
    show_all_children();

    // The picture shows that the book is starting.
    Image1Box.signal_realize().connect([this] {
        if (auto window = Image1Box.get_window())
            window->set_cursor(Gdk::Cursor::create(get_display(), "progress"));
    });
    Timer1.OnTimer = [this] { Timer1Timer(); };
}

// The main window outlives this one and must not reach it afterwards.
TForm5::~TForm5()
{
    if (m_mainWindow.Form5 == this)
        m_mainWindow.Form5 = nullptr;
}

void TForm5::SetPicture(const Glib::RefPtr<Gdk::Pixbuf>& picture)
{
    // Width and height are scaled separately, so proportions may change: an 808 by 282 picture is
    // halved in width only. The picture is dereferenced at once and must not be null.
    Image1.set(picture->scale_simple(ImageWidth, ImageHeight, Gdk::INTERP_BILINEAR));
}

void TForm5::Timer1Timer()
{
    m_mainWindow.SetEnabled(true);
    m_mainWindow.home1Click();
    // Turned off so that the tick happens once for each showing.
    Timer1.SetEnabled(false);
    hide();
}

}
