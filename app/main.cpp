#include "Viewer.h"
#include "WebKitLibrary.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <string>

// The viewer takes no arguments: a book is this program with its archive
// appended, and it reads the book from its own file. A viewer that cannot
// start says why on standard error and ends with status 1.
int main(int, char** argv)
{
    try {
        int toolkitArgc = 1;
        char* toolkitArgs[] = { argv[0], nullptr };
        char** toolkitArgv = toolkitArgs;
        if (!gtk_init_check(&toolkitArgc, &toolkitArgv)) {
            std::fputs("quire-viewer: cannot open the display\n", stderr);
            return 1;
        }
        // Without the web engine there is no book to show: say which package brings it.
        std::string missing;
        if (!quire::LoadWebEngine(missing)) {
            quire::ShowWebEngineMissing(missing);
            return 1;
        }
        quire::DesktopPlatform platform;
        return quire::RunViewer(platform);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quire-viewer: %s\n", error.what());
    } catch (...) {
        std::fputs("quire-viewer: an unknown error ended the viewer\n", stderr);
    }
    return 1;
}
