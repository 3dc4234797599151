#pragma once

#include "OptionsBlock.h"

namespace quire {

struct DesktopSize {
    int Width = 0;
    int Height = 0;
};

struct WindowPlacement {
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    // Centred on the desktop when first shown; Left and Top then do not apply.
    bool DesktopCentred = false;

    bool operator==(const WindowPlacement&) const = default;
};

// The window's place and size from the book's placement fields and the
// desktop (the virtual screen). Throws NumberParseError for a placement text
// that is neither unset nor an integer.
WindowPlacement PlaceWindow(const OptionsBlock&, DesktopSize);

}
