#include "TForm1.h"

// The browser lock-down and the ways out. While the viewer is the active
// application the five restriction values hold 1 and the browser obeys them;
// they go back to 0 when it loses the activation and on every way out. The
// message filter sees every event before it is dispatched.

namespace quire {

void TForm1::AppActivate()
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

void TForm1::AppDeactivate()
{
    try {
        WriteRestrictions(Platform().Restrictions(), 0, DeactivationOrder);
    } catch (const RestrictionWriteError&) {
        // Not shown here: a box would take the activation straight back. A
        // store that cannot be written fails again, and shows, at the next activation.
    }
}

void TForm1::AppMessage(GdkEvent* event, bool& handled)
{
    // A double click's extra event, releases and the middle button always pass.
    if (event->type != GDK_BUTTON_PRESS || !Web || !Web->InPlaceActive())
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

// The window's close box, its menu or Alt+F4; destruction follows.
void TForm1::FormClose()
{
    CloseMediaDevice();
    DeleteMediaTempFile();
    LiftRestrictions();
    if (Server)
        Server->SetActive(false);
}

// Every way out ends here, the Escape key's and an end signal's included.
void TForm1::FormDestroy()
{
    CloseMediaDevice();
    DeleteMediaTempFile();
    LiftRestrictions();
    MediaFolder.Remove();
}

// A failed write never stops the way out: the reader can always quit.
void TForm1::LiftRestrictions()
{
    try {
        WriteRestrictions(Platform().Restrictions(), 0, ActivationOrder);
    } catch (const RestrictionWriteError&) {
    }
}

}
