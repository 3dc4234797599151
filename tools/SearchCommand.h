#pragma once

#include <string>
#include <vector>

namespace quire {

// quire search BOOK WORDS... [--json]: the book's pages that hold every word.
int RunSearchCommand(const std::vector<std::string>& args);

}
