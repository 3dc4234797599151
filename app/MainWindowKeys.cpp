#include "MainWindow.h"

#include <gdk/gdkkeysyms.h>

// The main window's keys: the book's Escape rule first, then the keys
// readers expect of a browser, and Ctrl with the wheel over the page.

namespace quire {

gboolean MainWindow::OnKeyPress(GtkWidget*, GdkEventKey* event)
{
    if (!Enabled())
        return TRUE;
    if (!m_keysBeforeControls && gtk_window_propagate_key_event(Window(), event))
        return TRUE;
    OnKeyDown(event->keyval);
    return OnShortcutKey(*event);
}

void MainWindow::OnKeyDown(guint keyValue)
{
    if (m_escapeQuits && keyValue == GDK_KEY_Escape)
        App().Quit();
}

// True when the key was a shortcut, so the page does not get it as well.
bool MainWindow::OnShortcutKey(const GdkEventKey& key)
{
    Shortcut action = ShortcutOf(key.keyval, static_cast<GdkModifierType>(key.state));
    switch (action) {
    case Shortcut::None:
        return false;
    case Shortcut::Back:
    case Shortcut::Forward:
    case Shortcut::Home:
    case Shortcut::Refresh:
    case Shortcut::Print:
        // The key is the toolbar's even while its action is off.
        ActivateToolbarAction(*ToolbarActionOf(action));
        return true;
    case Shortcut::Stop:
        return OnEscapeShortcut();
    case Shortcut::Find:
        m_finder->Open();
        return true;
    case Shortcut::FindInBook:
        OpenBookSearch();
        return true;
    case Shortcut::FindNext:
        m_finder->Next();
        return true;
    case Shortcut::FindPrevious:
        m_finder->Previous();
        return true;
    case Shortcut::ZoomIn:
    case Shortcut::ZoomOut:
    case Shortcut::ZoomReset:
        m_zoom.OnShortcut(action);
        return true;
    }
    return false;
}

// Where the book lets Escape end the viewer, the window's own handler has
// done that already. Otherwise Escape closes the book search, which lies
// on top, or the find bar, or stops a page that is loading the way the Stop
// button does.
bool MainWindow::OnEscapeShortcut()
{
    if (m_escapeQuits)
        return false;
    if (m_bookSearch && m_bookSearch->IsOpen()) {
        m_bookSearch->Close();
        return true;
    }
    if (m_finder->IsOpen()) {
        m_finder->Close();
        return true;
    }
    if (!m_web->Busy() || !ToolbarActionEnabled(ToolbarAction::Stop))
        return false;
    ActivateToolbarAction(ToolbarAction::Stop);
    return true;
}

void MainWindow::ActivateToolbarAction(ToolbarAction action)
{
    GActionGroup* actions = gtk_widget_get_action_group(m_window.Widget.Get(), Toolbar::ActionPrefix);
    g_action_group_activate_action(actions, Toolbar::ActionName(action), nullptr);
}

bool MainWindow::ToolbarActionEnabled(ToolbarAction action) const
{
    GActionGroup* actions = gtk_widget_get_action_group(m_window.Widget.Get(), Toolbar::ActionPrefix);
    return g_action_group_get_action_enabled(actions, Toolbar::ActionName(action));
}

gboolean MainWindow::OnPageScroll(GtkWidget*, GdkEventScroll* scroll)
{
    return m_zoom.OnScroll(*scroll);
}

}
