#pragma once

#include <gtk/gtk.h>

namespace quire {

// The viewer's look (window colour, panel border, the small progress bar,
// the info window's lines), installed once for the whole screen.
void InstallViewerStyle();

// Gives the widget one of the style's classes, "quire-window", "quire-panel", ...
void AddStyleClass(GtkWidget*, const char* styleClass);

}
