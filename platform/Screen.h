#pragma once

#include "WindowPlacement.h"

namespace quire {

// The size of the virtual screen: what the book's window is placed on.
class Screen {
public:
    virtual ~Screen() = default;
    // Read afresh at each call.
    virtual DesktopSize VirtualScreenSize() const = 0;
};

// The union of every monitor's geometry.
class DesktopScreen final : public Screen {
public:
    DesktopSize VirtualScreenSize() const override;
};

}
