#pragma once

// Where a book's archive window begins. A compact book begins with the
// launcher, an ELF program, then the viewer compressed behind it (see
// ViewerPayload.h); its archive follows at the first even offset after
// that. Any other book (a plain one begins with the viewer itself) keeps its
// archive window at the fixed start.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quire {

class BookFile;

// Where an ELF program's file ends by its own header (the end of its section
// table); 0 when the bytes are no little-endian ELF header or the table does
// not end within fileSize. header holds the file's first bytes (64 are enough).
uint64_t ElfFileEnd(std::span<const uint8_t> header, uint64_t fileSize);
// The same for a whole program held in memory.
uint64_t ElfFileEnd(const std::vector<uint8_t>& program);

// Where the compressed viewer ends, when the file is a compact book's front:
// an ELF program followed, where its file ends, by a viewer header whose
// lengths fit the file. Nothing when no viewer header follows an ELF program.
// Reads at most two small pieces of the file. Throws BookError when a viewer
// header is there but its lengths are impossible or reach past the end of
// the file (a cut or damaged book).
std::optional<uint64_t> FindViewerPayloadEnd(const BookFile&, uint64_t fileSize);

}
