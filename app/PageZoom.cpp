/*
 * Turns zoom shortcuts and Ctrl wheel turns into a level, which Set clamps, hands to the browser
 * and stores for the open book.
 */
#include "PageZoom.h"

#include "Web.h"

#include <algorithm>

namespace quire {

PageZoom::PageZoom(Web& web)
    : m_web(web)
{
}

void PageZoom::Restore(const std::string& stateFolder, const std::string& bookTitle, int64_t bookSize)
{
    m_memory = std::make_unique<ZoomMemory>(stateFolder, ZoomMemory::BookKey(bookTitle, bookSize));
    // A recalled level goes straight to the browser, not through Set, so it is not written back.
    if (auto level = m_memory->Recall())
        m_web.SetZoomLevel(*level);
}

void PageZoom::Set(double level)
{
    level = std::clamp(level, MinZoomLevel, MaxZoomLevel);
    m_web.SetZoomLevel(level);
    if (m_memory)
        m_memory->Remember(level);
}

void PageZoom::OnShortcut(Shortcut action)
{
    // Whatever is neither ZoomReset nor ZoomIn zooms out, so callers pass zoom actions only.
    if (action == Shortcut::ZoomReset)
        Set(1.0);
    else
        Set(NextZoomLevel(m_web.ZoomLevel(), action == Shortcut::ZoomIn ? 1 : -1));
}

bool PageZoom::OnScroll(const GdkEventScroll& scroll)
{
    if (!(scroll.state & GDK_CONTROL_MASK))
        return false;
    // Stays 0 for a sideways turn or a smooth event without vertical movement: the level is kept,
    // yet the event is consumed.
    int direction = 0;
    if (scroll.direction == GDK_SCROLL_UP)
        direction = 1;
    else if (scroll.direction == GDK_SCROLL_DOWN)
        direction = -1;
    else if (scroll.direction == GDK_SCROLL_SMOOTH && scroll.delta_y != 0)
        direction = scroll.delta_y < 0 ? 1 : -1;
    if (direction != 0)
        Set(NextZoomLevel(m_web.ZoomLevel(), direction));
    // The page does not scroll while Ctrl zooms it.
    return true;
}

}
