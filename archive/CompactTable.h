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

// One record of a decoded table, its path named by where it lies in the
// table's bytes, so decoding a million records makes no string of its own.
struct CompactRecord {
    uint64_t PathStart = 0;
    uint16_t PathLength = 0;
    StoredAs Storage = StoredAs::Plain;
    uint64_t Size = 0;
    uint64_t StoredSize = 0;
};

struct CompactRecords {
    uint64_t DictionarySize = 0;
    std::vector<CompactRecord> Records;
};

std::vector<uint8_t> EncodeCompactTable(const CompactTable&);
// Throws BookError for a table that is cut short, holds more than it may, or
// whose records contradict themselves.
CompactTable DecodeCompactTable(std::span<const uint8_t>);
// The same checks; the paths stay in the bytes.
CompactRecords DecodeCompactRecords(std::span<const uint8_t>);

}
