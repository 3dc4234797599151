/*
 * Draws a small bar filled up to its position and reports the pointer to its owner. Presses, moves
 * and releases only go out through the callbacks; the bar itself moves when SetPosition is called,
 * which queues the redraw.
 */
#include "VolumeBar.h"

#include <algorithm>

namespace quire {

VolumeBar::VolumeBar()
    : m_area(gtk_drawing_area_new())
{
    gtk_widget_add_events(m_area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
    ConnectSignals();
}

void VolumeBar::ConnectSignals()
{
    m_connections = {
        SignalConnection(m_area, ConnectSignal<&VolumeBar::OnDraw>(m_area, "draw", this)),
        SignalConnection(m_area, ConnectSignal<&VolumeBar::OnButtonPress>(m_area, "button-press-event", this)),
        SignalConnection(m_area, ConnectSignal<&VolumeBar::OnButtonRelease>(m_area, "button-release-event", this)),
        SignalConnection(m_area, ConnectSignal<&VolumeBar::OnMotion>(m_area, "motion-notify-event", this)),
        SignalConnection(m_area, ConnectSignalAfter<&VolumeBar::OnRealize>(m_area, "realize", this)),
    };
}

void VolumeBar::SetMax(int max)
{
    // A maximum below the minimum is raised to it, as std::clamp needs ordered bounds; the
    // position is then fitted to the new range.
    m_max = std::max(max, m_min);
    SetPosition(m_position);
}

void VolumeBar::SetPosition(int64_t position)
{
    // Clamped while still 64 bits wide, so a large value ends at the maximum instead of wrapping
    // in the cast.
    int kept = static_cast<int>(std::clamp<int64_t>(position, m_min, m_max));
    if (kept == m_position)
        return;
    m_position = kept;
    gtk_widget_queue_draw(m_area);
}

gboolean VolumeBar::OnDraw(GtkWidget*, cairo_t* cr)
{
    const double width = gtk_widget_get_allocated_width(m_area);
    const double height = gtk_widget_get_allocated_height(m_area);
    cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_rectangle(cr, 1, 1, width - 2, height - 2);
    cairo_fill(cr);
    // The 1-pixel frame is left out: a bar 60 wide at half its range fills 29 of 58 pixels. The
    // divisor of at least 1 covers an empty range.
    const double filled = (width - 2) * (m_position - m_min) / std::max(m_max - m_min, 1);
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.5);
    cairo_rectangle(cr, 1, 1, filled, height - 2);
    cairo_fill(cr);
    return TRUE;
}

gboolean VolumeBar::OnButtonPress(GtkWidget*, GdkEventButton* event)
{
    // GDK adds double-click events to the plain presses; those are passed over.
    if (event->type == GDK_BUTTON_PRESS && OnPress)
        OnPress(event->x, event->button);
    return TRUE;
}

gboolean VolumeBar::OnButtonRelease(GtkWidget*, GdkEventButton*)
{
    if (OnRelease)
        OnRelease();
    return TRUE;
}

gboolean VolumeBar::OnMotion(GtkWidget*, GdkEventMotion* event)
{
    // The left or right button counts as held, the middle one does not.
    bool held = (event->state & (GDK_BUTTON1_MASK | GDK_BUTTON3_MASK)) != 0;
    if (OnMove)
        OnMove(event->x, held);
    return TRUE;
}

// Connected to run after the default handler, because the window that takes the cursor exists only
// then.
void VolumeBar::OnRealize(GtkWidget*)
{
    GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(m_area), "pointer");
    gdk_window_set_cursor(gtk_widget_get_window(m_area), cursor);
    if (cursor)
        g_object_unref(cursor);
}

}
