#pragma once

#include <string>
#include <vector>

namespace quire {

// quire pack SOURCE_DIR -o BOOK [options]: makes a book from a folder.
int RunPackCommand(const std::vector<std::string>& args);

}
