#include "ImageButton.h"

#include "SharpPicture.h"

#include <atk/atk.h>
#include <gtkmm/window.h>

namespace quire {

ImageButton::ImageButton(Gtk::Fixed& parent, int left, int top, const Glib::RefPtr<Gdk::Pixbuf>& picture)
    : m_parent(parent)
    , m_picture(picture)
    , m_left(left)
    , m_top(top)
{
    set_visible_window(false);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    m_face.set_size_request(picture->get_width(), picture->get_height());
    add(m_face);
    show_all();
    m_parent.put(*this, left, top);
}

void ImageButton::SetTop(int top)
{
    if (top == m_top)
        return;
    m_top = top;
    m_parent.move(*this, m_left, m_top);
}

void ImageButton::SetEnabled(bool enabled)
{
    set_sensitive(enabled);
    queue_draw();
}

void ImageButton::SetHint(const std::string& hint)
{
    set_tooltip_text(hint);
    set_has_tooltip(!hint.empty());
    // The face lies over the button, so its tool tip would show first.
    m_face.set_tooltip_text(hint.empty() ? m_keyHint : std::string());
    m_face.set_has_tooltip(hint.empty() && !m_keyHint.empty());
}

void ImageButton::Describe(const std::string& name, const std::string& keyHint)
{
    AtkObject* accessible = get_accessible()->gobj();
    atk_object_set_name(accessible, name.c_str());
    atk_object_set_description(accessible, keyHint.c_str());
    atk_object_set_role(accessible, ATK_ROLE_PUSH_BUTTON);
    m_keyHint = keyHint;
    if (!get_has_tooltip()) {
        m_face.set_tooltip_text(keyHint);
        m_face.set_has_tooltip(!keyHint.empty());
    }
}

void ImageButton::SetDoubleSizePicture(const Glib::RefPtr<Gdk::Pixbuf>& picture)
{
    m_doubleSizePicture = picture;
    queue_draw();
}

// Faded while disabled, as the toolkit fades an insensitive picture.
bool ImageButton::on_draw(const Cairo::RefPtr<Cairo::Context>& context)
{
    DrawSharp(context, *this, m_picture, m_doubleSizePicture, Enabled() ? 1.0 : DisabledOpacity);
    return Gtk::EventBox::on_draw(context);
}

void ImageButton::Press(unsigned button)
{
    if (!Enabled())
        return;
    m_leftPressed = button == 1;
    if (OnMouseDown)
        OnMouseDown(button);
}

void ImageButton::Release(unsigned button, bool overButton)
{
    if (!Enabled())
        return;
    bool clicked = button == 1 && m_leftPressed && overButton;
    if (button == 1)
        m_leftPressed = false;
    if (clicked && OnClick)
        OnClick();
    if (OnMouseUp)
        OnMouseUp(button);
}

bool ImageButton::on_button_press_event(GdkEventButton* event)
{
    // A double click sends a second press; it counts as one more press.
    if (event->type == GDK_BUTTON_PRESS)
        Press(event->button);
    return true;
}

bool ImageButton::on_button_release_event(GdkEventButton* event)
{
    auto allocation = get_allocation();
    bool over = event->x >= 0 && event->y >= 0 && event->x < allocation.get_width() && event->y < allocation.get_height();
    Release(event->button, over);
    return true;
}

}
