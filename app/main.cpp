#include "Viewer.h"

#include <gtkmm/main.h>

#include <cstdio>

// The viewer takes no arguments: a book is this program with its archive
// appended, and it reads the book from its own file.
int main(int, char** argv)
{
    try {
        int toolkitArgc = 1;
        char* toolkitArgs[] = { argv[0], nullptr };
        char** toolkitArgv = toolkitArgs;
        if (!gtk_init_check(&toolkitArgc, &toolkitArgv)) {
            std::fputs("quire-viewer: cannot open the display\n", stderr);
            return 0;
        }
        Gtk::Main toolkit(toolkitArgc, toolkitArgv);
        quire::DesktopPlatform platform("/proc/self/exe");
        quire::RunViewer(platform);
    } catch (...) {
        // Whatever reaches the program entry ends it quietly.
    }
    return 0;
}
