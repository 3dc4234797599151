#pragma once

#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/image.h>

#include <functional>
#include <string>

namespace quire {

// A picture that acts as a button: a picture in an event box, placed at a
// position of its window's Gtk::Fixed. It reports press, release and click
// (a left press and release over it); being insensitive while disabled, it
// then receives no mouse events at all, and shows its picture faded.
class ImageButton : public Gtk::EventBox {
public:
    ImageButton(Gtk::Fixed& parent, int left, int top, const Glib::RefPtr<Gdk::Pixbuf>& picture);

    int Left() const { return m_left; }
    int Top() const { return m_top; }
    // Moves the button within its window.
    void SetTop(int top);

    bool Enabled() const { return get_sensitive(); }
    void SetEnabled(bool enabled);

    // The book's hint for the button; while it has one, it shows instead of the key hint.
    void SetHint(const std::string& hint);

    // What assistive technologies announce (a push button of this name), and
    // the tool tip naming the button and its key, "Back (Alt+Left)".
    void Describe(const std::string& name, const std::string& keyHint);

    // The same picture drawn at twice the size, for screens that scale by 2 or more.
    void SetDoubleSizePicture(const Glib::RefPtr<Gdk::Pixbuf>& picture);

    // The share of the picture's opacity shown while disabled.
    static constexpr double DisabledOpacity = 0.4;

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
    bool on_draw(const Cairo::RefPtr<Cairo::Context>&) override;

    Gtk::Fixed& m_parent;
    // Takes the picture's place and carries the key hint; the button draws the picture itself.
    Gtk::Image m_face;
    Glib::RefPtr<Gdk::Pixbuf> m_picture;
    Glib::RefPtr<Gdk::Pixbuf> m_doubleSizePicture;
    std::string m_keyHint;
    int m_left;
    int m_top;
    bool m_leftPressed = false;
};

}
