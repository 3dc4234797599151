#pragma once

#include <gdk/gdk.h>

namespace quire {

// What a key of the main window asks for. A toolbar key runs the toolbar's
// action, the one its button runs, and only while the action is enabled.
enum class Shortcut {
    None,
    Back,
    Forward,
    Home,
    Refresh,
    Print,
    // Escape: stops a page that is loading, closes the book search or the find bar.
    Stop,
    Find,
    // Ctrl+Shift+F: the search through every page of the book.
    FindInBook,
    FindNext,
    FindPrevious,
    ZoomIn,
    ZoomOut,
    ZoomReset,
};

// The shortcut of a key with its modifier state, as GDK reports them.
Shortcut ShortcutOf(guint keyValue, GdkModifierType state);

// The mouse's side buttons as GDK numbers them.
constexpr unsigned MouseBackButton = 8;
constexpr unsigned MouseForwardButton = 9;

}
