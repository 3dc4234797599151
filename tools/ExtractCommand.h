#pragma once

#include <string>
#include <vector>

namespace quire {

// quire extract BOOK DIR [PATH...]: the book's entries back as files, and its options as DIR/quire.ini.
int RunExtractCommand(const std::vector<std::string>& args);

// quire cat BOOK PATH: one entry to standard output.
int RunCatCommand(const std::vector<std::string>& args);

}
