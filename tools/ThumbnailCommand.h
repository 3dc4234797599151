#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quire {

// quire thumbnail BOOK OUT.png SIZE: the book's icon (else its logo) as a
// PNG whose longer side is SIZE pixels, for file managers.
int RunThumbnailCommand(const std::vector<std::string>& args);

// A file manager runs the thumbnailer on every book it lists, books from
// anywhere among them: it reads no entry larger than this, and decodes no
// picture wider or taller than the other, so a hostile book costs little
// time and memory.
constexpr size_t ThumbnailEntryLimit = 4 * 1024 * 1024;
constexpr int ThumbnailSideLimit = 2048;
constexpr int ThumbnailLargestSize = 1024;

// The picture loader that reads these bytes ("png", "jpeg", "gif", "bmp",
// "ico"), from their first bytes; empty for anything else.
std::string PictureTypeOf(std::span<const uint8_t> bytes);

}
