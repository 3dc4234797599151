#pragma once

#include <string>
#include <vector>

namespace quire {

// quire check BOOK|SOURCE_DIR: every reference of the book's pages and style
// sheets that the viewer would not find, one line each; exit 1 if any.
int RunCheckCommand(const std::vector<std::string>& args);

}
