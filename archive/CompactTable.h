#pragma once

// The file table of a compact book, as it lies (compressed) at the start of
// the data area: every entry's path, how it is stored, its size and the
// bytes it takes, and the dictionaries stored right after the table.
//
// Three layouts are read. The first holds one dictionary stored as it is and
// fixed-size records. The second holds several dictionaries, each stored
// compressed, and lets an entry share the stored bytes of an earlier one
// with the same content. The third, what books are packed with, holds the
// same as the second column by column: each path as the part it does not
// share with the path before it, then every storage byte, every size, and
// so on, which compresses to less and faster on books of many files. Its
// compressed entries are bare frames (see FrameKind).

#include "ArchiveFormat.h"
#include "EntryCompression.h"

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

namespace quire {

inline constexpr uint64_t NotShared = std::numeric_limits<uint64_t>::max();
// More would not make books smaller; the limit keeps a damaged table cheap.
inline constexpr size_t MaxDictionaries = 16;
// What one dictionary may take once decompressed.
inline constexpr uint64_t MaxDictionaryBytes = 16 << 20;

struct CompactEntry {
    std::string Path;
    StoredAs Storage = StoredAs::Plain;
    // Which of the book's dictionaries, for an entry stored with one.
    uint8_t Dictionary = 0;
    // The entry's own size, as readers see it.
    uint64_t Size = 0;
    // What its bytes take in the book.
    uint64_t StoredSize = 0;
    // An earlier entry whose stored bytes this one reads, or NotShared. A
    // sharing entry takes its storage and sizes from that entry and adds no
    // bytes of its own.
    uint64_t SameAs = NotShared;
};

struct StoredDictionary {
    // What it takes in the book; in the first layout also its size.
    uint64_t StoredSize = 0;
    // Its own size, once decompressed.
    uint64_t Size = 0;
    bool Compressed = false;
};

struct CompactTable {
    // 1, 2 or 3, as above.
    int Layout = 2;
    std::vector<StoredDictionary> Dictionaries;
    std::vector<CompactEntry> Entries;
};

// One record of a decoded table, its path named by where it lies in the
// table's bytes, so decoding a million records makes no string of its own.
struct CompactRecord {
    uint64_t PathStart = 0;
    uint16_t PathLength = 0;
    StoredAs Storage = StoredAs::Plain;
    uint8_t Dictionary = 0;
    uint64_t Size = 0;
    uint64_t StoredSize = 0;
    uint64_t SameAs = NotShared;
};

struct CompactRecords {
    int Layout = 2;
    std::vector<StoredDictionary> Dictionaries;
    std::vector<CompactRecord> Records;
    // The third layout spells no path out whole: its paths, one after
    // another, for the records to point into. Empty for the other layouts,
    // whose records point into the table's bytes.
    PathBytes SpelledPaths;
};

// How a book of this table layout stores its compressed entries.
inline FrameKind FramesOfLayout(int layout)
{
    return layout >= 3 ? FrameKind::Bare : FrameKind::Standard;
}

std::vector<uint8_t> EncodeCompactTable(const CompactTable&);
// Throws BookError for a table that is cut short, holds more than it may, or
// whose records contradict themselves. The paths stay in the bytes.
CompactRecords DecodeCompactRecords(std::span<const uint8_t>);

}
