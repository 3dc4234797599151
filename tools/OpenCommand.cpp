/*
 * Replaces the running process with the viewer, giving it the book's path as its argument.
 * InstalledViewerPath finds the viewer from the place of the running program, and RunOpenCommand
 * checks the arguments and makes the switch. The book is not looked at here.
 */
#include "OpenCommand.h"

#include "CommandLine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <unistd.h>

namespace quire {

namespace fs = std::filesystem;

namespace {

constexpr const char* OpenHelp = R"(Usage: quire open BOOK

Shows the book in a window, as it shows itself when started, with the viewer
installed with quire. The viewer reads the book's file as data: the book need
not be executable, may lie on a noexec mount, and its own copy of the viewer
is never run. A file that is no book gets a message, and status 1.
  -h, --help  this text
  --version   the version of quire
)";

}

std::string InstalledViewerPath()
{
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error)
        return "quire-viewer";
    fs::path beside = self.parent_path() / "quire-viewer";
    // Normalizing folds the ".." steps as text, so /opt/bin/../lib/v reads /opt/lib/v.
    fs::path installed = (self.parent_path() / QUIRE_VIEWER_FROM_BIN).lexically_normal();
    // The neighbour wins when both exist. When neither does, its path is still returned, so the
    // error message names a full path.
    if (!fs::exists(beside, error) && fs::exists(installed, error))
        return installed.string();
    return beside.string();
}

int RunOpenCommand(const std::vector<std::string>& args)
{
    auto parsed = ParseArguments(args, OptionNames {});
    if (AnswerHelpOrVersion(parsed, OpenHelp))
        return 0;
    if (parsed.Positional.size() != 1)
        throw UsageError("give exactly one BOOK");
    std::string viewer = InstalledViewerPath();
    std::string book = parsed.Positional[0];
    // The viewer takes over this process: its window, its messages and its
    // exit status are the command's. "--" keeps a book named "-x" a book.
    char* argv[] = { viewer.data(), const_cast<char*>("--"), book.data(), nullptr };
    // Returns only on failure, so the throw below needs no condition.
    execv(viewer.c_str(), argv);
    throw std::runtime_error("cannot start the viewer " + viewer + ": " + std::strerror(errno));
}

}
