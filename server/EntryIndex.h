#pragma once

// Every entry listed under a path, found without walking the whole list.
// The answers are those of a pass from the first entry to the last comparing
// whole paths byte for byte: every entry with the path, in list order.

#include "ArchiveFormat.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quire {

class EntryIndex {
public:
    static constexpr size_t None = static_cast<size_t>(-1);

    // The paths must outlive the index: it looks them up in the table.
    explicit EntryIndex(const FileTable&);

    // The first entry stored exactly as path, or None.
    size_t First(std::string_view path) const;
    // The next entry after `index` stored under the same path, or None.
    size_t Next(size_t index) const { return m_nextSamePath[index]; }

    // Every match in list order; for tests and tools, the server walks First/Next.
    std::vector<size_t> All(std::string_view path) const;

    struct Found {
        // The first entry under Name, or None.
        size_t First = None;
        // The name looked up last: the path itself, or the path without its query string.
        std::string_view Name;
    };
    // How a requested path is looked up: first as it is, query string and
    // all, so an entry stored with a "?" in its name is found; when no entry
    // has that name, without the "?" and what follows it.
    Found Lookup(std::string_view path) const;

private:
    // Where path's slot is: the one holding its first entry, or the empty
    // one where it would go.
    size_t SlotOf(std::string_view path) const;

    static constexpr uint32_t EmptySlot = UINT32_MAX;
    const PathList* m_paths;
    // Open addressing over at least twice as many slots as entries, each the
    // first entry of one path: two allocations for any number of entries.
    std::vector<uint32_t> m_slots;
    size_t m_mask = 0;
    std::vector<size_t> m_nextSamePath;
};

}
