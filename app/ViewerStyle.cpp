#include "ViewerStyle.h"

#include <gdkmm/screen.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>

namespace quire {

namespace {

constexpr const char* ViewerCss = R"css(
.quire-window { background-color: #ece8d9; }
.quire-panel { background-color: #ece8d9; }
.quire-panel > border { border: 1px solid #9d9886; }
.quire-browse-progress, .quire-browse-progress trough, .quire-browse-progress progress {
  min-height: 4px; min-width: 1px;
}
.quire-browse-progress trough { border-radius: 0; }
.quire-browse-progress progress { border-radius: 0; }
.quire-media-panel { background-color: #ffffff; }
.quire-about-line { font-family: sans-serif; font-size: 11px; font-weight: bold; }
.quire-about-grey { color: #808080; }
.quire-about-link { color: #0000ff; }
)css";

}

void InstallViewerStyle()
{
    static bool installed = false;
    if (installed)
        return;
    auto screen = Gdk::Screen::get_default();
    if (!screen)
        return;
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(ViewerCss);
    Gtk::StyleContext::add_provider_for_screen(screen, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

}
