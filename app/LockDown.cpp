#include "MainWindow.h"

#include <gtk/gtk.h>

#include <cmath>

// The browser lock-down and the ways out. While the viewer is the active
// application the five restriction values hold 1 and the browser obeys them;
// they go back to 0 when it loses the activation and on every way out. The
// message filter sees every event before it is dispatched.

namespace quire {

void MainWindow::OnAppActivated()
{
    MakeServerActive();
    try {
        WriteRestrictions(Platform().Restrictions(), 1, ActivationOrder);
    } catch (const RestrictionWriteError& error) {
        // The write stopped at the value that failed; the viewer goes on
        // without the lock-down. One box per activation: the box is one of
        // our windows, so focus moving to it and back activates nothing anew.
        if (m_showingRestrictionFailure)
            return;
        m_showingRestrictionFailure = true;
        App().ShowMessageBox(error.what(), App().Title());
        m_showingRestrictionFailure = false;
    }
}

void MainWindow::OnAppDeactivated()
{
    try {
        WriteRestrictions(Platform().Restrictions(), 0, DeactivationOrder);
    } catch (const RestrictionWriteError&) {
        // Not shown here: a box would take the activation straight back. A
        // store that cannot be written fails again, and shows, at the next activation.
    }
}

void MainWindow::OnAppEvent(GdkEvent* event, bool& handled)
{
    // Double clicks, releases and the middle button always pass.
    if (event->type != GDK_BUTTON_PRESS || CompletesDoubleClick(event->button) || !Web || !Web->InPlaceActive())
        return;
    if (event->button.button == 1 && Web->Busy()) {
        // Lost, wherever it was meant to go, until the page is done.
        Web->SetCursor(WebCursor::Hourglass);
        handled = true;
        return;
    }
    if (event->button.button == 3) {
        handled = true;
        ShowInfoWindow();
    }
}

// The same rule GDK uses to follow a press with a double click's event: the
// same button on the same window, soon enough and near enough to a first
// press. The press after a double click begins a new one.
bool MainWindow::CompletesDoubleClick(const GdkEventButton& press)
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

// The window's close box, its menu or Alt+F4; destruction follows.
void MainWindow::OnClose()
{
    CloseMediaDevice();
    DeleteMediaTempFile();
    LiftRestrictions();
    if (Server)
        Server->SetActive(false);
}

// Every way out ends here, the Escape key's and an end signal's included.
void MainWindow::OnDestroy()
{
    CloseMediaDevice();
    DeleteMediaTempFile();
    LiftRestrictions();
    MediaFolder.Remove();
}

// A failed write never stops the way out: the reader can always quit.
void MainWindow::LiftRestrictions()
{
    try {
        WriteRestrictions(Platform().Restrictions(), 0, ActivationOrder);
    } catch (const RestrictionWriteError&) {
    }
}

}
