/*
 * Mouse events from GTK and direct calls both go through Press and Release, which hold the click
 * rule and call the callbacks. A click needs a left press remembered in m_leftPressed and then a
 * left release over the button.
 */
#include "ImageButton.h"

namespace quire {

ImageButton::ImageButton(Gtk::Fixed& parent, int left, int top, const Glib::RefPtr<Gdk::Pixbuf>& picture)
    : m_parent(parent)
    , m_image(picture)
    , m_left(left)
    , m_top(top)
{
    set_visible_window(false);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    add(m_image);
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

void ImageButton::SetHint(const std::string& hint)
{
    set_tooltip_text(hint);
    set_has_tooltip(!hint.empty());
}

void ImageButton::Press(unsigned button)
{
    // Direct callers do not pass through GTK's own check of sensitivity, so it is made here and in
    // Release.
    if (!Enabled())
        return;
    // A press of another button clears the flag, so a right press during a left one cancels the
    // click.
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
    // GTK sends the release here even when the pointer has left the button during the press, so
    // the position decides. At a width of 40, an x of 39 is over the button and 40 is not.
    bool over = event->x >= 0 && event->y >= 0 && event->x < allocation.get_width() && event->y < allocation.get_height();
    Release(event->button, over);
    return true;
}

}
