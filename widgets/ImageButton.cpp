/*
 * Turns an event box holding an empty image into a picture button. GTK's press, release and draw
 * signals arrive through connections bound to this object; the mouse handlers pass on to Press and
 * Release, which decide what counts as a click and call the owner's callbacks. Whether the button
 * is enabled is kept in the widget's sensitivity alone, which drawing and both mouse methods read.
 */
#include "ImageButton.h"

#include "SharpPicture.h"
#include "SignalConnection.h"

#include <atk/atk.h>

#include <utility>

namespace quire {

ImageButton::ImageButton(GtkFixed* parent, int left, int top, GObjectRef<GdkPixbuf> picture)
    : m_parent(parent)
    , m_box(gtk_event_box_new())
    , m_face(gtk_image_new())
    , m_picture(std::move(picture))
    , m_left(left)
    , m_top(top)
{
    // Without a visible window the box paints no background, so what lies beneath shows through
    // the picture's transparent parts.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(m_box), FALSE);
    gtk_widget_add_events(m_box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    // The image is never given a picture, so this request is what gives the box its size.
    gtk_widget_set_size_request(m_face, gdk_pixbuf_get_width(m_picture.Get()), gdk_pixbuf_get_height(m_picture.Get()));
    gtk_container_add(GTK_CONTAINER(m_box), m_face);
    gtk_widget_show_all(m_box);
    gtk_fixed_put(m_parent, m_box, left, top);
    ConnectSignals();
}

void ImageButton::ConnectSignals()
{
    m_connections = {
        SignalConnection(m_box, ConnectSignal<&ImageButton::OnButtonPress>(m_box, "button-press-event", this)),
        SignalConnection(m_box, ConnectSignal<&ImageButton::OnButtonRelease>(m_box, "button-release-event", this)),
        SignalConnection(m_box, ConnectSignal<&ImageButton::OnDraw>(m_box, "draw", this)),
    };
}

void ImageButton::SetTop(int top)
{
    if (top == m_top)
        return;
    m_top = top;
    gtk_fixed_move(m_parent, m_box, m_left, m_top);
}

void ImageButton::SetEnabled(bool enabled)
{
    gtk_widget_set_sensitive(m_box, enabled);
    gtk_widget_queue_draw(m_box);
}

void ImageButton::FollowAction(GActionGroup* group, const std::string& actionName)
{
    // The part after "::" is the signal's detail, which limits the calls to this one action.
    std::string signal = "action-enabled-changed::" + actionName;
    m_actionConnection = SignalConnection(
        group, ConnectSignal<&ImageButton::OnActionEnabledChanged>(group, signal.c_str(), this));
    // The signal tells only of changes, so the present state has to be fetched once.
    SetEnabled(g_action_group_get_action_enabled(group, actionName.c_str()));
}

void ImageButton::OnActionEnabledChanged(GActionGroup*, const char*, gboolean enabled)
{
    SetEnabled(enabled);
}

void ImageButton::SetHint(const std::string& hint)
{
    gtk_widget_set_tooltip_text(m_box, hint.c_str());
    // This flag also records that there is a hint, which Describe checks. With an empty hint the
    // face takes back its key hint, such as "Back (Alt+Left)".
    gtk_widget_set_has_tooltip(m_box, !hint.empty());
    // The face lies over the button, so its tool tip would show first.
    gtk_widget_set_tooltip_text(m_face, hint.empty() ? m_keyHint.c_str() : "");
    gtk_widget_set_has_tooltip(m_face, hint.empty() && !m_keyHint.empty());
}

void ImageButton::Describe(const std::string& name, const std::string& keyHint)
{
    AtkObject* accessible = gtk_widget_get_accessible(m_box);
    atk_object_set_name(accessible, name.c_str());
    atk_object_set_description(accessible, keyHint.c_str());
    atk_object_set_role(accessible, ATK_ROLE_PUSH_BUTTON);
    m_keyHint = keyHint;
    // While a hint shows, the key hint is only stored; SetHint with an empty text brings it out
    // later.
    if (!gtk_widget_get_has_tooltip(m_box)) {
        gtk_widget_set_tooltip_text(m_face, keyHint.c_str());
        gtk_widget_set_has_tooltip(m_face, !keyHint.empty());
    }
}

void ImageButton::SetDoubleSizePicture(PictureSource source)
{
    m_doubleSizePicture = {};
    m_doubleSizeSource = std::move(source);
    gtk_widget_queue_draw(m_box);
}

// Faded while disabled, as the toolkit fades an insensitive picture; the
// event box then draws its child.
gboolean ImageButton::OnDraw(GtkWidget*, cairo_t* cr)
{
    // The exchange empties the source as it is called, so it runs once even if it yields no
    // picture; DrawSharp then falls back to the ordinary one.
    if (m_doubleSizeSource && gtk_widget_get_scale_factor(m_box) >= 2)
        m_doubleSizePicture = std::exchange(m_doubleSizeSource, nullptr)();
    DrawSharp(cr, m_box, m_picture.Get(), m_doubleSizePicture.Get(), Enabled() ? 1.0 : DisabledOpacity);
    return FALSE;
}

void ImageButton::Press(unsigned button)
{
    if (!Enabled())
        return;
    // Any other button's press clears the flag: left down, right down, left up is no click.
    m_leftPressed = button == 1;
    if (OnMouseDown)
        OnMouseDown(button);
}

void ImageButton::Release(unsigned button, bool overButton)
{
    if (!Enabled())
        return;
    // Worked out before the flag is cleared, and the flag is cleared before OnClick runs. OnClick
    // must leave this button alive, since OnMouseUp is read after it.
    bool clicked = button == 1 && m_leftPressed && overButton;
    if (button == 1)
        m_leftPressed = false;
    if (clicked && OnClick)
        OnClick();
    if (OnMouseUp)
        OnMouseUp(button);
}

gboolean ImageButton::OnButtonPress(GtkWidget*, GdkEventButton* event)
{
    // A double click sends a second press; it counts as one more press.
    if (event->type == GDK_BUTTON_PRESS)
        Press(event->button);
    // TRUE ends the event here, so the widgets around the button don't see it.
    return TRUE;
}

gboolean ImageButton::OnButtonRelease(GtkWidget*, GdkEventButton* event)
{
    GtkAllocation allocation;
    gtk_widget_get_allocation(m_box, &allocation);
    // The pointer may have left the button while it was held down. For a width of 40, an x of 39.5
    // is over it and 40 is not.
    bool over = event->x >= 0 && event->y >= 0 && event->x < allocation.width && event->y < allocation.height;
    Release(event->button, over);
    return TRUE;
}

}
