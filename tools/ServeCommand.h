#pragma once

#include <string>
#include <vector>

namespace quire {

// `quire serve BOOK [--port N]`: the page server on a book file, with no
// window. args are the words after "serve". Gives back the exit status.
int RunServeCommand(const std::vector<std::string>& args);

}
