#pragma once

#include "ViewerPlatform.h"

#include <functional>

namespace quire {

class MainWindow;

// The program: creates the main window (which opens the book and makes the
// info and splash windows), then runs the main loop, which shows the main
// window first. onCreated, when given, sees the main window before the loop
// starts. Gives back the program's exit status: 1 when start-up ended in an
// error, else 0.
int RunViewer(ViewerPlatform&, const std::function<void(MainWindow&)>& onCreated = {});

}
