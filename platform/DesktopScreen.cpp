#include "Screen.h"

#include <gdkmm/display.h>
#include <gdkmm/monitor.h>

#include <algorithm>

namespace quire {

DesktopSize DesktopScreen::VirtualScreenSize() const
{
    auto display = Gdk::Display::get_default();
    if (!display)
        return {};
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool first = true;
    for (int i = 0; i < display->get_n_monitors(); ++i) {
        Gdk::Rectangle area;
        display->get_monitor(i)->get_geometry(area);
        int areaRight = area.get_x() + area.get_width();
        int areaBottom = area.get_y() + area.get_height();
        left = first ? area.get_x() : std::min(left, area.get_x());
        top = first ? area.get_y() : std::min(top, area.get_y());
        right = first ? areaRight : std::max(right, areaRight);
        bottom = first ? areaBottom : std::max(bottom, areaBottom);
        first = false;
    }
    return { right - left, bottom - top };
}

}
