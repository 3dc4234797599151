/*
 * Measures the smallest rectangle that holds all monitors, gaps between them included.
 */
#include "Screen.h"

#include <gdk/gdk.h>

#include <algorithm>

namespace quire {

DesktopSize DesktopScreen::VirtualScreenSize() const
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool first = true;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        int areaRight = area.x + area.width;
        int areaBottom = area.y + area.height;
        // The first monitor replaces the zeros, which would otherwise count as an edge: 1920-wide
        // monitors at x 100 and 2020 give 3940 - 100 = 3840.
        left = first ? area.x : std::min(left, area.x);
        top = first ? area.y : std::min(top, area.y);
        right = first ? areaRight : std::max(right, areaRight);
        bottom = first ? areaBottom : std::max(bottom, areaBottom);
        first = false;
    }
    return { right - left, bottom - top };
}

}
