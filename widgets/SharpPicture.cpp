/*
 * Chooses between two renderings of one picture by the target widget's scale factor, either to
 * paint through cairo or to fill an image widget. The double-size one needs a factor of 2 or more
 * and a non-null pixbuf.
 */
#include "SharpPicture.h"

#include <memory>

namespace quire {

namespace {

bool UsesDoubleSize(GtkWidget* target, GdkPixbuf* doubleSize)
{
    return doubleSize && gtk_widget_get_scale_factor(target) >= 2;
}

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfaceHandle = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

SurfaceHandle DoubleSizeSurface(GtkWidget* target, GdkPixbuf* doubleSize)
{
    // With scale 2, a pixbuf of 96 by 64 pixels covers 48 by 32 units, the room the ordinary
    // picture takes.
    return SurfaceHandle(gdk_cairo_surface_create_from_pixbuf(doubleSize, 2, gtk_widget_get_window(target)));
}

}

void DrawSharp(cairo_t* cr, GtkWidget* target, GdkPixbuf* picture, GdkPixbuf* doubleSize, double opacity)
{
    cairo_save(cr);
    SurfaceHandle surface;
    if (UsesDoubleSize(target, doubleSize)) {
        surface = DoubleSizeSurface(target, doubleSize);
        cairo_set_source_surface(cr, surface.get(), 0, 0);
    } else {
        gdk_cairo_set_source_pixbuf(cr, picture, 0, 0);
    }
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

void ShowSharp(GtkImage* image, GdkPixbuf* picture, GdkPixbuf* doubleSize)
{
    if (!UsesDoubleSize(GTK_WIDGET(image), doubleSize)) {
        gtk_image_set_from_pixbuf(image, picture);
        return;
    }
    SurfaceHandle surface = DoubleSizeSurface(GTK_WIDGET(image), doubleSize);
    // The image takes its own reference, so the handle can drop this one on return.
    gtk_image_set_from_surface(image, surface.get());
}

}
