/*
 * Cuts the extension off a path's last segment; with no "/", npos + 1 wraps to 0 and the whole
 * path is that segment.
 */
#include "EntryKinds.h"

namespace quire {

std::string_view LastExtension(std::string_view path)
{
    std::string_view segment = path.substr(path.rfind('/') + 1);
    size_t dot = segment.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : segment.substr(dot);
}

}
