#pragma once

#include "Shortcuts.h"
#include "ZoomMemory.h"

#include <gdk/gdk.h>

#include <memory>
#include <string>

namespace quire {

class Web;

// The page's zoom: Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl with the mouse
// wheel over the page. Each book keeps the level it was last read at.
class PageZoom {
public:
    explicit PageZoom(Web&);
    PageZoom(const PageZoom&) = delete;
    PageZoom& operator=(const PageZoom&) = delete;

    // Run once the book is open: its key is its title and its size.
    void Restore(const std::string& stateFolder, const std::string& bookTitle, int64_t bookSize);
    // Sets the page's zoom, within 30 % to 300 %, and remembers it for the book.
    void Set(double level);
    void OnShortcut(Shortcut);
    // A wheel turn over the page; true when Ctrl made it a zoom.
    bool OnScroll(const GdkEventScroll&);

private:
    Web& m_web;
    std::unique_ptr<ZoomMemory> m_memory;
};

}
