#pragma once

#include "ViewerPlatform.h"

#include <functional>

namespace quire {

class MainWindow;

// The program: creates the main window (which opens the book), the info
// window and the splash window, in that order, then runs the main loop,
// which shows the main window first. onCreated, when given, sees the main
// window before the loop starts.
void RunViewer(ViewerPlatform&, const std::function<void(MainWindow&)>& onCreated = {});

}
