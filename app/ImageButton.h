#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/image.h>

#include <functional>

namespace quire {

// A picture that acts as a button: an image in an event box, placed at a
// position of its window's Gtk::Fixed. It reports press, release and click
// (a left press and release over it); being insensitive while disabled, it
// then receives no mouse events at all.
class ImageButton : public Gtk::EventBox {
public:
    ImageButton(Gtk::Fixed& parent, int left, int top, const Glib::RefPtr<Gdk::Pixbuf>& picture);

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    // Moves the button within its window.
    void SetTop(int top);

    bool Enabled() const { return get_sensitive(); }
    void SetEnabled(bool enabled) { set_sensitive(enabled); }

    void SetHint(const std::string& hint);

    // The mouse button number as GDK gives it (1 left, 2 middle, 3 right).
    std::function<void(unsigned button)> OnMouseDown;
    std::function<void(unsigned button)> OnMouseUp;
    std::function<void()> OnClick;

    // What a real press and release do, for callers that drive the button without a pointer.
    void Press(unsigned button);
    void Release(unsigned button, bool overButton = true);

private:
    bool on_button_press_event(GdkEventButton*) override;
    bool on_button_release_event(GdkEventButton*) override;

    Gtk::Fixed& m_parent;
    Gtk::Image m_image;
    int m_left;
    int m_top;
    bool m_leftPressed = false;
};

}
