#include "Shortcuts.h"

#include "FindBar.h"
#include "MainWindow.h"
#include "ViewerArt.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <array>

// The keys readers expect of a browser, and the mouse's side buttons. They
// are added around the window's own key handler: the Escape rule of the book
// comes first and is left as it is.

namespace quire {

namespace {

struct KeyBinding {
    guint Key;
    guint Modifiers;
    Shortcut Action;
};

constexpr guint Control = GDK_CONTROL_MASK;
constexpr guint Alt = GDK_MOD1_MASK;
constexpr guint Shift = GDK_SHIFT_MASK;

constexpr std::array<KeyBinding, 27> Bindings { {
    { GDK_KEY_Left, Alt, Shortcut::Back },
    { GDK_KEY_KP_Left, Alt, Shortcut::Back },
    { GDK_KEY_Back, 0, Shortcut::Back },
    { GDK_KEY_Right, Alt, Shortcut::Forward },
    { GDK_KEY_KP_Right, Alt, Shortcut::Forward },
    { GDK_KEY_Forward, 0, Shortcut::Forward },
    { GDK_KEY_Home, Alt, Shortcut::Home },
    { GDK_KEY_KP_Home, Alt, Shortcut::Home },
    { GDK_KEY_HomePage, 0, Shortcut::Home },
    { GDK_KEY_F5, 0, Shortcut::Refresh },
    { GDK_KEY_r, Control, Shortcut::Refresh },
    { GDK_KEY_Refresh, 0, Shortcut::Refresh },
    { GDK_KEY_p, Control, Shortcut::Print },
    { GDK_KEY_Escape, 0, Shortcut::Stop },
    { GDK_KEY_f, Control, Shortcut::Find },
    { GDK_KEY_g, Control, Shortcut::FindNext },
    { GDK_KEY_g, Control | Shift, Shortcut::FindPrevious },
    { GDK_KEY_F3, 0, Shortcut::FindNext },
    { GDK_KEY_F3, Shift, Shortcut::FindPrevious },
    // The zoom keys work with or without Shift: plus is a shifted key on many layouts.
    { GDK_KEY_plus, Control, Shortcut::ZoomIn },
    { GDK_KEY_equal, Control, Shortcut::ZoomIn },
    { GDK_KEY_KP_Add, Control, Shortcut::ZoomIn },
    { GDK_KEY_minus, Control, Shortcut::ZoomOut },
    { GDK_KEY_underscore, Control, Shortcut::ZoomOut },
    { GDK_KEY_KP_Subtract, Control, Shortcut::ZoomOut },
    { GDK_KEY_0, Control, Shortcut::ZoomReset },
    { GDK_KEY_KP_0, Control, Shortcut::ZoomReset },
} };

bool IsZoom(Shortcut action)
{
    return action == Shortcut::ZoomIn || action == Shortcut::ZoomOut || action == Shortcut::ZoomReset;
}

}

Shortcut ShortcutOf(guint keyValue, GdkModifierType state)
{
    guint modifiers = state & gtk_accelerator_get_default_mod_mask();
    guint key = gdk_keyval_to_lower(keyValue);
    for (const KeyBinding& binding : Bindings) {
        guint compared = IsZoom(binding.Action) ? modifiers & ~Shift : modifiers;
        if (binding.Key == key && binding.Modifiers == compared)
            return binding.Action;
    }
    return Shortcut::None;
}

// Names and keys of the toolbar, for tool tips and assistive technologies.
// Each picture carries its name as a caption, so only a button with a key
// has a tool tip: About and Quit have none that would pop up over them.
void MainWindow::DescribeToolbarButtons()
{
    HomeButton.Describe("Home", "Home (Alt+Home)");
    BackButton.Describe("Back", "Back (Alt+Left)");
    ForwardButton.Describe("Forward", "Forward (Alt+Right)");
    StopButton.Describe("Stop", "Stop (Esc)");
    RefreshButton.Describe("Refresh", "Refresh (F5)");
    PrintButton.Describe("Print", "Print (Ctrl+P)");
    AboutButton.Describe("About", "");
    QuitButton.Describe("Quit", "");
}

void MainWindow::GiveToolbarDoubleSizePictures()
{
    HomeButton.SetDoubleSizePicture(DoubleSizePicture(Art::HomeButton));
    BackButton.SetDoubleSizePicture(DoubleSizePicture(Art::BackButton));
    ForwardButton.SetDoubleSizePicture(DoubleSizePicture(Art::ForwardButton));
    StopButton.SetDoubleSizePicture(DoubleSizePicture(Art::StopButton));
    RefreshButton.SetDoubleSizePicture(DoubleSizePicture(Art::RefreshButton));
    PrintButton.SetDoubleSizePicture(DoubleSizePicture(Art::PrintButton));
    AboutButton.SetDoubleSizePicture(DoubleSizePicture(Art::AboutButton));
    QuitButton.SetDoubleSizePicture(DoubleSizePicture(Art::QuitButton));
}

// A key the window's own handler has seen; true when it was a shortcut, so
// the page does not get it as well.
bool MainWindow::OnShortcutKey(const GdkEventKey& key)
{
    Shortcut action = ShortcutOf(key.keyval, static_cast<GdkModifierType>(key.state));
    switch (action) {
    case Shortcut::None:
        return false;
    case Shortcut::Back:
        ClickIfEnabled(BackButton, [this] { OnBackClicked(); });
        return true;
    case Shortcut::Forward:
        ClickIfEnabled(ForwardButton, [this] { OnForwardClicked(); });
        return true;
    case Shortcut::Home:
        ClickIfEnabled(HomeButton, [this] { OnHomeClicked(); });
        return true;
    case Shortcut::Refresh:
        ClickIfEnabled(RefreshButton, [this] { OnRefreshClicked(); });
        return true;
    case Shortcut::Print:
        ClickIfEnabled(PrintButton, [this] { OnPrintClicked(); });
        return true;
    case Shortcut::Stop:
        return OnEscapeShortcut();
    case Shortcut::Find:
        Finder->Open();
        return true;
    case Shortcut::FindNext:
        Finder->Next();
        return true;
    case Shortcut::FindPrevious:
        Finder->Previous();
        return true;
    case Shortcut::ZoomIn:
    case Shortcut::ZoomOut:
    case Shortcut::ZoomReset:
        OnZoomShortcut(action);
        return true;
    }
    return false;
}

// Where the book lets Escape end the viewer, the window's own handler has
// done that already. Otherwise Escape closes the find bar, or stops a page
// that is loading the way the Stop button does.
bool MainWindow::OnEscapeShortcut()
{
    if (EscapeQuits == "yes")
        return false;
    if (Finder->IsOpen()) {
        Finder->Close();
        return true;
    }
    if (!Web->Busy() || !StopButton.Enabled())
        return false;
    OnStopReleased();
    return true;
}

void MainWindow::ClickIfEnabled(ImageButton& button, const std::function<void()>& handler)
{
    if (button.Enabled())
        handler();
}

// The side buttons of the mouse, anywhere in the window. Seen before the
// page or a toolbar button gets the press, so the page's engine never steps
// through its history on its own while Back or Forward is disabled.
void MainWindow::OnSideMouseButton(unsigned button)
{
    if (button == MouseBackButton)
        ClickIfEnabled(BackButton, [this] { OnBackClicked(); });
    else if (button == MouseForwardButton)
        ClickIfEnabled(ForwardButton, [this] { OnForwardClicked(); });
}

void MainWindow::BuildFindBar()
{
    Finder = std::make_unique<FindBar>(*Web);
    BrowserArea.add_overlay(*Finder);
}

void MainWindow::ConnectShortcuts()
{
    m_sideButtons = Gtk::GestureMultiPress::create(*this);
    m_sideButtons->set_button(0);
    m_sideButtons->set_propagation_phase(Gtk::PHASE_CAPTURE);
    // Any other button is left alone from its first event on.
    m_sideButtons->signal_begin().connect([this](GdkEventSequence*) {
        unsigned button = m_sideButtons->get_current_button();
        if (button != MouseBackButton && button != MouseForwardButton)
            m_sideButtons->set_state(Gtk::EVENT_SEQUENCE_DENIED);
    });
    m_sideButtons->signal_pressed().connect([this](int, double, double) {
        unsigned button = m_sideButtons->get_current_button();
        if (button != MouseBackButton && button != MouseForwardButton)
            return;
        m_sideButtons->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);
        OnSideMouseButton(button);
    });
    Finder->OnClosed = [this] { Web->Widget().grab_focus(); };
    Web->Widget().signal_scroll_event().connect(sigc::mem_fun(*this, &MainWindow::OnPageScrollEvent), false);
}

}
