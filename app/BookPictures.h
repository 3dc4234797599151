#pragma once

#include "Book.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quire {

// The plain bytes of a picture entry of the book (its logo, icon or splash),
// or nothing when the book has no such entry. Pictures up to the work
// buffer's size go through it; a larger one is read into a stream of its
// own, so a large splash still shows.
std::optional<EntryStream> ReadPictureEntry(const Book&, const std::string& path, std::vector<uint8_t>& workBuffer);

// Whether the entry's name marks a JPEG picture the way the book's options do.
bool NamesJpeg(const std::string& entry);
// The logo is shown only from a ".jpg" entry.
bool NamesJpegLogo(const std::string& entry);

}
