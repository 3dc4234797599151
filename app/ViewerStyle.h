#pragma once

namespace quire {

// The viewer's look (window colour, panel border, the small progress bar,
// the info window's lines), installed once for the whole screen.
void InstallViewerStyle();

}
