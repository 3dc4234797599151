#include "BookArgument.h"
#include "BookTypeNote.h"
#include "ProcessResources.h"
#include "Viewer.h"
#include "WebKitLibrary.h"

#include <gtk/gtk.h>
#include <fcntl.h>
#include <sys/prctl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

// A book is this program with its archive appended: started with no
// arguments it reads the book from its own file. Given a file, it reads that
// file's archive as data, which is how the installed viewer opens a book that
// cannot or should not be run. A viewer that cannot start says why and ends
// with status 1 (2 for a mistake on the command line).
int main(int argc, char** argv)
{
    // A compact book's launcher runs this program from a memory file, whose
    // name the system would show for the process: it keeps the book's own.
    if (argc > 0 && argv[0]) {
        std::string name = argv[0];
        ::prctl(PR_SET_NAME, name.substr(name.rfind('/') + 1).c_str());
    }
    try {
        std::string problem;
        std::optional<quire::BookArgument> argument = quire::ParseViewerArguments(argc, argv, problem);
        if (!argument) {
            std::fprintf(stderr, "quire-viewer: %s\nUsage: quire-viewer [BOOK]\n", problem.c_str());
            return 2;
        }
        int toolkitArgc = 1;
        char* toolkitArgs[] = { argv[0], nullptr };
        char** toolkitArgv = toolkitArgs;
        if (!gtk_init_check(&toolkitArgc, &toolkitArgv)) {
            std::fputs("quire-viewer: cannot open the display\n", stderr);
            return 1;
        }
        // A compact book's launcher hands over the book's own file as
        // /proc/self/fd/N: the program's own book, opened as a book started
        // itself opens, without reading it twice first.
        bool ownBook = argument->NamedFile.starts_with("/proc/self/fd/");
        // Read through its name only; no program the viewer starts inherits it.
        if (int fd = ownBook ? std::atoi(argument->NamedFile.c_str() + 14) : -1; fd > 2)
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (!argument->NamedFile.empty() && !ownBook) {
            std::string reason = quire::NotABookReason(argument->NamedFile);
            if (!reason.empty()) {
                quire::ShowNotABook(reason);
                return 1;
            }
        }
        // Without the web engine there is no book to show: say which package brings it.
        std::string missing;
        if (!quire::LoadWebEngine(missing)) {
            quire::ShowWebEngineMissing(missing);
            return 1;
        }
        // The viewer serves its book: every connection costs a descriptor.
        quire::RaiseDescriptorLimit();
        quire::DesktopPlatform platform(argument->NamedFile);
        return quire::RunViewer(platform);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quire-viewer: %s\n", error.what());
    } catch (...) {
        std::fputs("quire-viewer: an unknown error ended the viewer\n", stderr);
    }
    return 1;
}
