#pragma once

#include <string>
#include <vector>

namespace quire {

// quire list BOOK [--json]: shows a book's options and file table.
int RunListCommand(const std::vector<std::string>& args);

}
