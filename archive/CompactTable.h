#pragma once

// The file table of a compact book, as it lies (compressed) at the start of
// the data area: every entry's path, how it is stored, its size and the
// bytes it takes, and the size of the dictionary stored right after the table.

#include "EntryCompression.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quire {

struct CompactEntry {
    std::string Path;
    StoredAs Storage = StoredAs::Plain;
    // The entry's own size, as readers see it.
    uint64_t Size = 0;
    // What its bytes take in the book.
    uint64_t StoredSize = 0;
};

struct CompactTable {
    uint64_t DictionarySize = 0;
    std::vector<CompactEntry> Entries;
};

std::vector<uint8_t> EncodeCompactTable(const CompactTable&);
// Throws BookError for a table that is cut short, holds more than it may, or
// whose records contradict themselves.
CompactTable DecodeCompactTable(std::span<const uint8_t>);

}
