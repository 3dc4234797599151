#pragma once

#include "GObjectRef.h"
#include "ImageButton.h"
#include "Shortcuts.h"
#include "SignalConnection.h"
#include "Timer.h"

#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <optional>

namespace quire {

// The toolbar's eight actions, each a GAction of the same name in lower case
// ("home", "back", ...) in the group the main window carries under ActionPrefix.
enum class ToolbarAction { Home, Back, Forward, Stop, Refresh, Print, About, Quit };

// The action a key of the main window runs, if it is one of the toolbar's.
std::optional<ToolbarAction> ToolbarActionOf(Shortcut);

// The toolbar: eight image buttons along the top of the main window, their
// pressed look, names and key hints, the actions they run and the cool-down
// that keeps the four navigation actions off for a moment after each
// navigation. Each action's enabled state is the one place that says whether
// it runs: the buttons follow it, and a disabled action ignores its button,
// its key and the mouse's side buttons alike. It decides nothing itself: an
// action that runs raises the callback of the same name.
class Toolbar {
public:
    explicit Toolbar(GtkFixed* layout);
    Toolbar(const Toolbar&) = delete;
    Toolbar& operator=(const Toolbar&) = delete;

    static constexpr const char* ActionPrefix = "toolbar";
    static const char* ActionName(ToolbarAction);
    // The group of the eight actions, to be inserted on the window under ActionPrefix.
    GActionGroup* Actions() const { return G_ACTION_GROUP(m_actions.Get()); }
    bool Enabled(ToolbarAction) const;
    void SetEnabled(ToolbarAction, bool enabled);

    ImageButton& Home() { return m_home; }
    ImageButton& Back() { return m_back; }
    ImageButton& Forward() { return m_forward; }
    ImageButton& Stop() { return m_stop; }
    ImageButton& Refresh() { return m_refresh; }
    ImageButton& Print() { return m_print; }
    ImageButton& About() { return m_about; }
    ImageButton& Quit() { return m_quit; }
    Timer& CoolDown() { return m_coolDown; }

    // The four actions that start a navigation stay off until the cool-down's next tick.
    void DisableNavigationActions();
    // A navigation that failed: the reader may go on or try again at once.
    void EnableAfterFailedNavigation();
    // Runs the cool-down; the first page of a run waits longer.
    void StartCoolDown();
    void StartFirstPageCoolDown();
    // The cool-down's tick: every navigation action on again, the count back to a second.
    void OnCoolDown();
    // Back to the resting place after Stop's own release.
    void LiftStopButton();
    // The book forbids printing: the action is off and the button says why.
    void ForbidPrinting();

    std::function<void()> OnHome;
    std::function<void()> OnBack;
    std::function<void()> OnForward;
    std::function<void()> OnRefresh;
    // Stop's button acts on the release of any mouse button.
    std::function<void()> OnStop;
    std::function<void()> OnPrint;
    std::function<void()> OnAbout;
    std::function<void()> OnQuit;

private:
    void AddActions();
    void ConnectSignals();
    void Describe();
    void GiveDoubleSizePictures();
    // Runs the action as a click on its button does: not while it is disabled.
    void Activate(ToolbarAction);
    GSimpleAction* Action(ToolbarAction) const;
    static void ConnectPressedLook(ImageButton&, int restingTop);

    GObjectRef<GSimpleActionGroup> m_actions;
    ImageButton m_home;
    ImageButton m_back;
    ImageButton m_forward;
    ImageButton m_stop;
    ImageButton m_refresh;
    ImageButton m_print;
    ImageButton m_about;
    ImageButton m_quit;
    Timer m_coolDown;
    // Each action's activation, to the callback of its name; undone when the toolbar goes.
    std::array<SignalConnection, 8> m_activations;
};

}
