/*
 * Builds the viewer's GTK style sheet and attaches it to the default screen, so a widget takes on
 * its look once AddStyleClass gives it one of the class names the sheet uses.
 */
#include "ViewerStyle.h"

#include "GObjectRef.h"

#include <gtk/gtk.h>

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
.quire-about-book { color: #2e4a66; }
.quire-find-bar { background-color: #ece8d9; border-top: 1px solid #9d9886; padding: 3px 6px; }
)css";

}

void InstallViewerStyle()
{
    static bool installed = false;
    if (installed)
        return;
    // Without a screen the flag stays false, so a later call tries again once a display is open.
    GdkScreen* screen = gdk_screen_get_default();
    if (!screen)
        return;
    auto provider = GObjectRef<GtkCssProvider>::Adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(provider.Get(), ViewerCss, -1, nullptr);
    // The screen takes its own reference to the provider, so the style outlives the local one
    // released at the end of this function.
    gtk_style_context_add_provider_for_screen(
        screen, GTK_STYLE_PROVIDER(provider.Get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    installed = true;
}

void AddStyleClass(GtkWidget* widget, const char* styleClass)
{
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), styleClass);
}

}
