#pragma once

// Decides how each entry of a compact book is stored: compressed on its own
// when its kind compresses and that makes it smaller, with a dictionary
// trained on the book's own entries when the dictionary earns its place.
// The outcome depends on the entries only, never on timing or threads.

#include "EntryCompression.h"

#include <cstdint>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quire {

struct PackedEntry {
    StoredAs Storage = StoredAs::Plain;
    // Which of the dictionaries, for an entry stored with one.
    uint8_t Dictionary = 0;
    // The compressed frame, bare (FrameKind::Bare); empty for an entry stored as it is.
    std::vector<uint8_t> Frame;
    // An earlier entry with the very same bytes, whose stored bytes this one
    // shares; SIZE_MAX when it has its own.
    size_t SameAs = SIZE_MAX;
};

struct CompressedEntries {
    // Each as readers load it, and compressed as the book stores it.
    std::vector<std::vector<uint8_t>> Dictionaries;
    std::vector<std::vector<uint8_t>> StoredDictionaries;
    std::vector<PackedEntry> Entries;
};

struct EntryToPack {
    std::string Path;
    uint64_t Size = 0;
};

// Whether an entry of this path and size is worth trying: media, fonts and
// archives that are compressed already are not.
bool KindCompresses(const std::string& path);

// readEntry(i) gives entry i's bytes and may run on several threads at once;
// entryDone(size) runs on the calling thread only.
CompressedEntries CompressEntries(const std::vector<EntryToPack>& entries,
    const std::function<std::vector<uint8_t>(size_t)>& readEntry, const std::function<void(uint64_t)>& entryDone);

}
