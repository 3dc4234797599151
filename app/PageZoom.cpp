#include "MainWindow.h"

#include "ZoomMemory.h"

#include <algorithm>

// The page's zoom: Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl with the mouse
// wheel over the page. Each book keeps the level it was last read at.

namespace quire {

// Run once the book is open: its key is its title and its size.
void MainWindow::RestoreZoom()
{
    if (!OpenedBook)
        return;
    std::string key = ZoomMemory::BookKey(OpenedBook->Options.WindowTitle(), static_cast<int64_t>(OpenedBook->FileSize));
    m_zoomMemory = std::make_unique<ZoomMemory>(Platform().StateFolder(), key);
    if (auto level = m_zoomMemory->Recall())
        Web->SetZoomLevel(*level);
}

void MainWindow::SetZoom(double level)
{
    level = std::clamp(level, MinZoomLevel, MaxZoomLevel);
    Web->SetZoomLevel(level);
    if (m_zoomMemory)
        m_zoomMemory->Remember(level);
}

void MainWindow::OnZoomShortcut(Shortcut action)
{
    if (action == Shortcut::ZoomReset)
        SetZoom(1.0);
    else
        SetZoom(NextZoomLevel(Web->ZoomLevel(), action == Shortcut::ZoomIn ? 1 : -1));
}

bool MainWindow::OnPageScrollEvent(GdkEventScroll* scroll)
{
    if (!(scroll->state & GDK_CONTROL_MASK))
        return false;
    int direction = 0;
    if (scroll->direction == GDK_SCROLL_UP)
        direction = 1;
    else if (scroll->direction == GDK_SCROLL_DOWN)
        direction = -1;
    else if (scroll->direction == GDK_SCROLL_SMOOTH && scroll->delta_y != 0)
        direction = scroll->delta_y < 0 ? 1 : -1;
    if (direction != 0)
        SetZoom(NextZoomLevel(Web->ZoomLevel(), direction));
    // The page does not scroll while Ctrl zooms it.
    return true;
}

}
