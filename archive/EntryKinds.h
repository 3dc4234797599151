#pragma once

// What an entry is taken for by its name.

#include <string_view>

namespace quire {

// The extension of the path's last segment, from its last "." on (".gz" of
// "/src/a.tar.gz"); empty when that segment has no ".". Folders' names and
// dots before the last one never count. Everything that goes by a name's
// kind (the server, `quire check`, the player's links) asks this.
std::string_view LastExtension(std::string_view path);

}
