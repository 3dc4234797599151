#pragma once

#include "GObjectRef.h"
#include "ImageButton.h"
#include "Shortcuts.h"
#include "Timer.h"

#include <gtk/gtk.h>

#include <functional>

namespace quire {

// The toolbar: eight image buttons along the top of the main window, their
// pressed look, names and key hints, and the cool-down that keeps the four
// navigation buttons off for a moment after each navigation. It decides
// nothing itself: a click (or a key, while the button is enabled) raises the
// button's callback.
class Toolbar {
public:
    explicit Toolbar(GtkFixed* layout);
    Toolbar(const Toolbar&) = delete;
    Toolbar& operator=(const Toolbar&) = delete;

    ImageButton& Home() { return m_home; }
    ImageButton& Back() { return m_back; }
    ImageButton& Forward() { return m_forward; }
    ImageButton& Stop() { return m_stop; }
    ImageButton& Refresh() { return m_refresh; }
    ImageButton& Print() { return m_print; }
    ImageButton& About() { return m_about; }
    ImageButton& Quit() { return m_quit; }
    Timer& CoolDown() { return m_coolDown; }

    // The four buttons that start a navigation stay off until the cool-down's next tick.
    void DisableNavigationButtons();
    // Runs the cool-down; the first page of a run waits longer.
    void StartCoolDown();
    void StartFirstPageCoolDown();
    // The cool-down's tick: every navigation button on again, the count back to a second.
    void OnCoolDown();
    // Back to the resting place after Stop's own release.
    void LiftStopButton();
    // The book forbids printing: the button is off and says why.
    void ForbidPrinting();

    // A toolbar key runs the button's callback only while the button is
    // enabled; true when the key belonged to a button.
    bool OnShortcut(Shortcut);
    // The mouse's side buttons, the same way.
    void OnSideMouseButton(unsigned button);

    std::function<void()> OnHome;
    std::function<void()> OnBack;
    std::function<void()> OnForward;
    std::function<void()> OnRefresh;
    // Stop acts on the release of any mouse button.
    std::function<void()> OnStop;
    std::function<void()> OnPrint;
    std::function<void()> OnAbout;
    std::function<void()> OnQuit;

private:
    void ConnectSignals();
    void Describe();
    void GiveDoubleSizePictures();
    static void ConnectPressedLook(ImageButton&, int restingTop);
    static void ClickIfEnabled(ImageButton&, const std::function<void()>& callback);

    ImageButton m_home;
    ImageButton m_back;
    ImageButton m_forward;
    ImageButton m_stop;
    ImageButton m_refresh;
    ImageButton m_print;
    ImageButton m_about;
    ImageButton m_quit;
    Timer m_coolDown;
};

}
