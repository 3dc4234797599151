#pragma once

#include <string>
#include <vector>

namespace quire {

// quire open BOOK: shows the book in the installed viewer, which reads the
// file as data; the book itself is never run.
int RunOpenCommand(const std::vector<std::string>& args);

// The viewer beside quire in a build folder; in an installation, the
// viewer's own folder found from quire's, so a moved installation still finds it.
std::string InstalledViewerPath();

}
