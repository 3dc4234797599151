#pragma once

#include <gdkmm/pixbuf.h>
#include <gtkmm/image.h>
#include <gtkmm/widget.h>

namespace quire {

// The viewer's pictures come in two sizes: as designed, and drawn at twice
// that size for screens that scale by 2 or more. There the double-size
// picture is drawn as a surface of device scale 2, so it is as sharp as the
// page instead of a scaled-up copy of the small one.

// Paints the picture at the origin of the context, with the given opacity.
void DrawSharp(const Cairo::RefPtr<Cairo::Context>&, Gtk::Widget& target, const Glib::RefPtr<Gdk::Pixbuf>& picture,
    const Glib::RefPtr<Gdk::Pixbuf>& doubleSize, double opacity = 1.0);

// Shows the picture in the image: on a scaled screen the double-size picture
// as a surface, elsewhere the picture itself.
void ShowSharp(Gtk::Image&, const Glib::RefPtr<Gdk::Pixbuf>& picture, const Glib::RefPtr<Gdk::Pixbuf>& doubleSize);

}
