#include "BrowserLockDown.h"

#include "Application.h"
#include "RestrictionStore.h"
#include "Web.h"

#include <gtk/gtk.h>

#include <cmath>

namespace quire {

BrowserLockDown::BrowserLockDown(Application& application, RestrictionStore& store, Web& web)
    : m_application(application)
    , m_store(store)
    , m_web(web)
{
}

void BrowserLockDown::OnAppActivated()
{
    if (OnActivated)
        OnActivated();
    try {
        WriteRestrictions(m_store, 1, ActivationOrder);
    } catch (const RestrictionWriteError& error) {
        // The write stopped at the value that failed; the viewer goes on
        // without the lock-down. One box per activation: the box is one of
        // our windows, so focus moving to it and back activates nothing anew.
        if (m_showingFailure)
            return;
        m_showingFailure = true;
        m_application.ShowMessage(MessageParent(), m_application.Title(), error.what());
        m_showingFailure = false;
    }
}

GtkWindow* BrowserLockDown::MessageParent() const
{
    GtkWidget* top = gtk_widget_get_toplevel(m_web.Widget());
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void BrowserLockDown::OnAppDeactivated()
{
    try {
        WriteRestrictions(m_store, 0, DeactivationOrder);
    } catch (const RestrictionWriteError&) {
        // Not shown here: a box would take the activation straight back. A
        // store that cannot be written fails again, and shows, at the next activation.
    }
}

void BrowserLockDown::OnAppEvent(GdkEvent* event, bool& handled)
{
    // Double clicks, releases and the middle button always pass.
    if (event->type != GDK_BUTTON_PRESS || CompletesDoubleClick(event->button) || !m_web.HasTakenFocus())
        return;
    if (event->button.button == 1 && m_web.Busy()) {
        // Lost, wherever it was meant to go, until the page is done.
        m_web.SetCursor(WebCursor::Hourglass);
        handled = true;
        return;
    }
    if (event->button.button == 3) {
        handled = true;
        if (OnInfoRequested)
            OnInfoRequested();
    }
}

// The same rule GDK uses to follow a press with a double click's event: the
// same button on the same window, soon enough and near enough to a first
// press. The press after a double click begins a new one.
bool BrowserLockDown::CompletesDoubleClick(const GdkEventButton& press)
{
    gint doubleClickTime = 400;
    gint doubleClickDistance = 5;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_get(settings, "gtk-double-click-time", &doubleClickTime, "gtk-double-click-distance",
            &doubleClickDistance, nullptr);
    }
    const FirstPress& first = m_firstPress;
    bool completes = first.Valid && press.button == first.Button && press.window == first.Window
        && press.time >= first.Time && press.time - first.Time < static_cast<guint32>(doubleClickTime)
        && std::abs(press.x - first.X) <= doubleClickDistance && std::abs(press.y - first.Y) <= doubleClickDistance;
    if (completes)
        m_firstPress = {};
    else
        m_firstPress = { true, press.button, press.time, press.x, press.y, press.window };
    return completes;
}

void BrowserLockDown::Lift()
{
    try {
        WriteRestrictions(m_store, 0, ActivationOrder);
    } catch (const RestrictionWriteError&) {
    }
}

}
