#pragma once

#include <gtk/gtk.h>

namespace quire {

// The viewer's pictures come in two sizes: as designed, and drawn at twice
// that size for screens that scale by 2 or more. There the double-size
// picture is drawn as a surface of device scale 2, so it is as sharp as the
// page instead of a scaled-up copy of the small one.

// Paints the picture at the origin of the context, with the given opacity.
// doubleSize may be null.
void DrawSharp(cairo_t*, GtkWidget* target, GdkPixbuf* picture, GdkPixbuf* doubleSize, double opacity = 1.0);

// Shows the picture in the image: on a scaled screen the double-size picture
// as a surface, elsewhere the picture itself.
void ShowSharp(GtkImage*, GdkPixbuf* picture, GdkPixbuf* doubleSize);

}
