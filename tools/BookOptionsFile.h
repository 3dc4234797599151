#pragma once

// quire.ini at the top of a source folder: the book's options written down
// once, so that a book packs from its folder alone.
//
//   [book]
//   title = Making a Quire
//   start-page = /index.html
//   width = 900

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quire {

struct BookOptionsFile {
    std::string Path;
    // Key → value as written (UTF-8), only keys of BookOptionsKeys().
    std::map<std::string, std::string> Values;
};

// title, start-page, width, height, top, left, icon, logo, splash, print, escape, seed, format.
const std::vector<std::string>& BookOptionsKeys();

// The folder's quire.ini, or nothing when it has none. A file that cannot be
// read, other groups than [book], or a key the book does not know throw PackError.
std::optional<BookOptionsFile> ReadBookOptionsFile(const std::string& sourceDir);

}
