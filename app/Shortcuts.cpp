/*
 * Maps a key press to a Shortcut through one constant table. ShortcutOf first normalises the key
 * and its modifiers, then returns the action of the first binding that matches both, or None. It
 * holds no state and runs nothing itself; acting on the result is left to the caller.
 */
#include "Shortcuts.h"

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <array>

// The keys readers expect of a browser. The main window asks for them after
// its own key handler: the Escape rule of the book comes first.

namespace quire {

namespace {

struct KeyBinding {
    // Letters must be given in lower case, because the pressed key is lowered before it is
    // compared.
    guint Key;
    // The exact set to be held, not a minimum: F5 bound with 0 does not match Ctrl+F5.
    guint Modifiers;
    Shortcut Action;
};

constexpr guint Control = GDK_CONTROL_MASK;
constexpr guint Alt = GDK_MOD1_MASK;
constexpr guint Shift = GDK_SHIFT_MASK;

constexpr std::array<KeyBinding, 28> Bindings { {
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
    { GDK_KEY_f, Control | Shift, Shortcut::FindInBook },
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
    // Drops Caps Lock, Num Lock and mouse button bits, which would otherwise defeat the exact
    // comparison.
    guint modifiers = state & gtk_accelerator_get_default_mod_mask();
    // Ctrl+Shift+F arrives as a capital F; lowered to f with Shift still in the modifiers, it
    // matches FindInBook and not Find.
    guint key = gdk_keyval_to_lower(keyValue);
    for (const KeyBinding& binding : Bindings) {
        // Ctrl+Shift with the plus key leaves just Control here and matches ZoomIn. A zoom binding
        // that listed Shift could never match.
        guint compared = IsZoom(binding.Action) ? modifiers & ~Shift : modifiers;
        if (binding.Key == key && binding.Modifiers == compared)
            return binding.Action;
    }
    return Shortcut::None;
}

}
