/*
 * Ties eight image buttons to eight actions, so that a click, a key or any other trigger passes
 * through the same enabled check before a callback runs. One table, in the order of the enum,
 * gives each action its name, callback and first state. A click activates the action by name in
 * the group, and the action then calls the function stored in the toolbar. A timer switches the
 * navigation actions and Stop back on after a pause.
 */
#include "Toolbar.h"

#include "ViewerArt.h"

#include <iterator>

namespace quire {

namespace {

struct ActionEntry {
    ToolbarAction Action;
    const char* Name;
    // A pointer to a member, so that the constant table can name a callback without holding a
    // toolbar.
    std::function<void()> Toolbar::*Callback;
    // The navigation actions wait for the first page's cool-down.
    bool EnabledAtStart;
};

// Rows must stay in the order of ToolbarAction, because EntryOf uses the enum value as the index:
// Stop is 3 and has to be the fourth row.
constexpr ActionEntry ActionEntries[] = {
    { ToolbarAction::Home, "home", &Toolbar::OnHome, false },
    { ToolbarAction::Back, "back", &Toolbar::OnBack, false },
    { ToolbarAction::Forward, "forward", &Toolbar::OnForward, false },
    { ToolbarAction::Stop, "stop", &Toolbar::OnStop, false },
    { ToolbarAction::Refresh, "refresh", &Toolbar::OnRefresh, false },
    { ToolbarAction::Print, "print", &Toolbar::OnPrint, true },
    { ToolbarAction::About, "about", &Toolbar::OnAbout, true },
    { ToolbarAction::Quit, "quit", &Toolbar::OnQuit, true },
};

const ActionEntry& EntryOf(ToolbarAction action)
{
    return ActionEntries[static_cast<size_t>(action)];
}

// A GSimpleAction raises "activate" only while it is enabled.
void RunCallback(GSimpleAction*, GVariant*, gpointer callback)
{
    // A callback nobody has set is empty, and its action then does nothing.
    if (const auto& function = *static_cast<std::function<void()>*>(callback))
        function();
}

}

// Stop, About and Quit are never returned; a shortcut not listed gives nullopt, which leaves it to
// the caller.
std::optional<ToolbarAction> ToolbarActionOf(Shortcut shortcut)
{
    switch (shortcut) {
    case Shortcut::Back:
        return ToolbarAction::Back;
    case Shortcut::Forward:
        return ToolbarAction::Forward;
    case Shortcut::Home:
        return ToolbarAction::Home;
    case Shortcut::Refresh:
        return ToolbarAction::Refresh;
    case Shortcut::Print:
        return ToolbarAction::Print;
    default:
        return std::nullopt;
    }
}

// Buttons stand 66 pixels apart: 2, 68, 134 and so on to 332. The place at 398 stays free, and
// About follows at 464. Quit rests at top 1, the others at 0, and ConnectSignals has to use the
// same resting tops.
Toolbar::Toolbar(GtkFixed* layout)
    : m_actions(GObjectRef<GSimpleActionGroup>::Adopt(g_simple_action_group_new()))
    , m_home(layout, 2, 0, ViewerPicture(Art::HomeButton))
    , m_back(layout, 68, 0, ViewerPicture(Art::BackButton))
    , m_forward(layout, 134, 0, ViewerPicture(Art::ForwardButton))
    , m_stop(layout, 200, 0, ViewerPicture(Art::StopButton))
    , m_refresh(layout, 266, 0, ViewerPicture(Art::RefreshButton))
    , m_print(layout, 332, 0, ViewerPicture(Art::PrintButton))
    , m_about(layout, 464, 0, ViewerPicture(Art::AboutButton))
    , m_quit(layout, 530, 1, ViewerPicture(Art::QuitButton))
    , m_coolDown(900, true)
{
    // Checks the number of rows only, not their order. A new action also needs its place in the
    // button list of AddActions, which this does not cover.
    static_assert(std::size(ActionEntries) == std::tuple_size_v<decltype(m_activations)>);
    AddActions();
    Describe();
    GiveDoubleSizePictures();
    ConnectSignals();
}

const char* Toolbar::ActionName(ToolbarAction action)
{
    return EntryOf(action).Name;
}

// Each action runs the callback of its name, read when it happens; each
// button shows its action's enabled state.
void Toolbar::AddActions()
{
    // Same order as the table, since one index picks the row, the button and the connection.
    ImageButton* buttons[] = { &m_home, &m_back, &m_forward, &m_stop, &m_refresh, &m_print, &m_about, &m_quit };
    for (size_t i = 0; i < std::size(ActionEntries); i++) {
        const ActionEntry& entry = ActionEntries[i];
        auto action = GObjectRef<GSimpleAction>::Adopt(g_simple_action_new(entry.Name, nullptr));
        g_simple_action_set_enabled(action.Get(), entry.EnabledAtStart);
        // The address of the member inside this toolbar, so a function assigned after construction
        // is the one that runs. The toolbar must therefore stay where it is in memory.
        std::function<void()>* callback = &(this->*entry.Callback);
        m_activations[i] = SignalConnection(action.Get(),
            g_signal_connect(action.Get(), "activate", G_CALLBACK(GuardedCallback<&RunCallback>), callback));
        // The group takes its own reference, so the action lives on when the local one goes.
        g_action_map_add_action(G_ACTION_MAP(m_actions.Get()), G_ACTION(action.Get()));
        buttons[i]->FollowAction(Actions(), entry.Name);
    }
}

GSimpleAction* Toolbar::Action(ToolbarAction action) const
{
    // The group keeps ownership of the returned action; callers must not release it.
    return G_SIMPLE_ACTION(g_action_map_lookup_action(G_ACTION_MAP(m_actions.Get()), ActionName(action)));
}

bool Toolbar::Enabled(ToolbarAction action) const
{
    return g_action_get_enabled(G_ACTION(Action(action)));
}

void Toolbar::SetEnabled(ToolbarAction action, bool enabled)
{
    g_simple_action_set_enabled(Action(action), enabled);
}

void Toolbar::Activate(ToolbarAction action)
{
    // Going through the group is what makes a disabled action ignore the call. The parameter is
    // null because the actions were created without a parameter type.
    g_action_group_activate_action(Actions(), ActionName(action), nullptr);
}

// Every signal of the buttons and the cool-down is connected here; a click
// runs the button's action.
void Toolbar::ConnectSignals()
{
    m_home.OnClick = [this] { Activate(ToolbarAction::Home); };
    m_back.OnClick = [this] { Activate(ToolbarAction::Back); };
    m_forward.OnClick = [this] { Activate(ToolbarAction::Forward); };
    m_refresh.OnClick = [this] { Activate(ToolbarAction::Refresh); };
    m_print.OnClick = [this] { Activate(ToolbarAction::Print); };
    m_about.OnClick = [this] { Activate(ToolbarAction::About); };
    m_quit.OnClick = [this] { Activate(ToolbarAction::Quit); };
    for (ImageButton* button : { &m_home, &m_back, &m_forward, &m_refresh, &m_print, &m_about })
        ConnectPressedLook(*button, 0);
    ConnectPressedLook(m_quit, 1);
    // Stop acts on the release of any mouse button, and restores its look itself.
    ConnectPressedLook(m_stop, 0);
    // Replaces the release handler that ConnectPressedLook has just set, so it must come after
    // that call. The press handler stays, and LiftStopButton brings the picture back up.
    m_stop.OnMouseUp = [this](unsigned) { Activate(ToolbarAction::Stop); };
    m_coolDown.OnTimer = [this] { OnCoolDown(); };
}

// A press moves the picture one pixel down, the release moves it back; the
// right button never presses it.
void Toolbar::ConnectPressedLook(ImageButton& button, int restingTop)
{
    // Comparing with the resting place keeps a second press from moving the picture further: Home
    // goes from 0 to 1, and another press finds 1 and changes nothing.
    button.OnMouseDown = [&button, restingTop](unsigned mouseButton) {
        if (mouseButton != 3 && button.Top() == restingTop)
            button.SetTop(restingTop + 1);
    };
    button.OnMouseUp = [&button, restingTop](unsigned) {
        if (button.Top() == restingTop + 1)
            button.SetTop(restingTop);
    };
}

// Names and keys of the buttons, for tool tips and assistive technologies.
// Each picture carries its name as a caption, so only a button with a key
// has a tool tip: About and Quit have none that would pop up over them.
void Toolbar::Describe()
{
    m_home.Describe("Home", "Home (Alt+Home)");
    m_back.Describe("Back", "Back (Alt+Left)");
    m_forward.Describe("Forward", "Forward (Alt+Right)");
    m_stop.Describe("Stop", "Stop (Esc)");
    m_refresh.Describe("Refresh", "Refresh (F5)");
    m_print.Describe("Print", "Print (Ctrl+P)");
    m_about.Describe("About", "");
    m_quit.Describe("Quit", "");
}

void Toolbar::GiveDoubleSizePictures()
{
    // Each picture is passed as a function, so the button decides when it is made.
    m_home.SetDoubleSizePicture([] { return DoubleSizePicture(Art::HomeButton); });
    m_back.SetDoubleSizePicture([] { return DoubleSizePicture(Art::BackButton); });
    m_forward.SetDoubleSizePicture([] { return DoubleSizePicture(Art::ForwardButton); });
    m_stop.SetDoubleSizePicture([] { return DoubleSizePicture(Art::StopButton); });
    m_refresh.SetDoubleSizePicture([] { return DoubleSizePicture(Art::RefreshButton); });
    m_print.SetDoubleSizePicture([] { return DoubleSizePicture(Art::PrintButton); });
    m_about.SetDoubleSizePicture([] { return DoubleSizePicture(Art::AboutButton); });
    m_quit.SetDoubleSizePicture([] { return DoubleSizePicture(Art::QuitButton); });
}

void Toolbar::DisableNavigationActions()
{
    // Stop is left out and keeps its state, so a navigation under way can still be stopped if it
    // was enabled.
    for (ToolbarAction action : { ToolbarAction::Refresh, ToolbarAction::Home, ToolbarAction::Back, ToolbarAction::Forward })
        SetEnabled(action, false);
}

void Toolbar::EnableAfterFailedNavigation()
{
    // Back is not in this list and keeps its state. A cool-down already running goes on.
    for (ToolbarAction action : { ToolbarAction::Forward, ToolbarAction::Refresh, ToolbarAction::Home })
        SetEnabled(action, true);
}

void Toolbar::StartCoolDown()
{
    m_coolDown.SetEnabled(true);
}

// The first page of the run: the buttons come back after 3 seconds.
void Toolbar::StartFirstPageCoolDown()
{
    // The interval is set first, so that the count starts with 3000 rather than the earlier value.
    m_coolDown.SetInterval(3000);
    m_coolDown.SetEnabled(true);
}

void Toolbar::OnCoolDown()
{
    for (ToolbarAction action :
        { ToolbarAction::Home, ToolbarAction::Back, ToolbarAction::Forward, ToolbarAction::Stop, ToolbarAction::Refresh })
        SetEnabled(action, true);
    // Makes each cool-down end after one tick. The interval then drops to 1000: after a first page
    // of 3 seconds, the next navigation waits one.
    m_coolDown.SetEnabled(false);
    m_coolDown.SetInterval(1000);
}

void Toolbar::LiftStopButton()
{
    // Does nothing if the picture is already up.
    if (m_stop.Top() == 1)
        m_stop.SetTop(0);
}

void Toolbar::ForbidPrinting()
{
    // Stays off afterwards, because OnCoolDown does not touch Print.
    SetEnabled(ToolbarAction::Print, false);
    m_print.SetHint("Printing disabled");
}

}
