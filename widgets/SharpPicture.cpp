#include "SharpPicture.h"

#include <gdk/gdk.h>

#include <memory>

namespace quire {

namespace {

bool UsesDoubleSize(Gtk::Widget& target, const Glib::RefPtr<Gdk::Pixbuf>& doubleSize)
{
    return doubleSize && target.get_scale_factor() >= 2;
}

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfaceHandle = std::unique_ptr<cairo_surface_t, SurfaceRelease>;

SurfaceHandle DoubleSizeSurface(Gtk::Widget& target, const Glib::RefPtr<Gdk::Pixbuf>& doubleSize)
{
    GdkWindow* window = target.get_window() ? target.get_window()->gobj() : nullptr;
    return SurfaceHandle(gdk_cairo_surface_create_from_pixbuf(doubleSize->gobj(), 2, window));
}

}

void DrawSharp(const Cairo::RefPtr<Cairo::Context>& context, Gtk::Widget& target, const Glib::RefPtr<Gdk::Pixbuf>& picture,
    const Glib::RefPtr<Gdk::Pixbuf>& doubleSize, double opacity)
{
    cairo_t* cr = context->cobj();
    cairo_save(cr);
    SurfaceHandle surface;
    if (UsesDoubleSize(target, doubleSize)) {
        surface = DoubleSizeSurface(target, doubleSize);
        cairo_set_source_surface(cr, surface.get(), 0, 0);
    } else {
        gdk_cairo_set_source_pixbuf(cr, picture->gobj(), 0, 0);
    }
    cairo_paint_with_alpha(cr, opacity);
    cairo_restore(cr);
}

void ShowSharp(Gtk::Image& image, const Glib::RefPtr<Gdk::Pixbuf>& picture, const Glib::RefPtr<Gdk::Pixbuf>& doubleSize)
{
    if (!UsesDoubleSize(image, doubleSize)) {
        image.set(picture);
        return;
    }
    SurfaceHandle surface = DoubleSizeSurface(image, doubleSize);
    gtk_image_set_from_surface(image.gobj(), surface.get());
}

}
