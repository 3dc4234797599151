/*
 * Builds a hash table from each path to its first entry, plus an array linking every entry to the
 * next one with the same path. Both are filled once in the constructor; lookups only read them.
 */
#include "EntryIndex.h"

#include <functional>

namespace quire {

EntryIndex::EntryIndex(const FileTable& files)
    : m_paths(&files.EntryPaths)
    , m_nextSamePath(files.Count(), None)
{
    const PathList& paths = files.EntryPaths;
    size_t capacity = 16;
    // A power of two lets m_mask replace a modulo, and the spare slots guarantee that SlotOf's
    // probing ends: 20 paths get 64 slots.
    while (capacity < 2 * paths.size())
        capacity *= 2;
    m_slots.assign(capacity, EmptySlot);
    m_mask = capacity - 1;
    // Walking backwards, each entry becomes the head of its path's chain, so
    // the chain runs in list order.
    for (size_t i = paths.size(); i-- > 0;) {
        size_t slot = SlotOf(paths[i]);
        if (m_slots[slot] != EmptySlot)
            m_nextSamePath[i] = m_slots[slot];
        // With one path at entries 2 and 5, 5 takes the slot first, then 2 links to 5 and replaces
        // it.
        m_slots[slot] = static_cast<uint32_t>(i);
    }
}

size_t EntryIndex::SlotOf(std::string_view path) const
{
    size_t slot = std::hash<std::string_view> {}(path) & m_mask;
    while (m_slots[slot] != EmptySlot && (*m_paths)[m_slots[slot]] != path)
        slot = (slot + 1) & m_mask;
    return slot;
}

size_t EntryIndex::First(std::string_view path) const
{
    uint32_t entry = m_slots[SlotOf(path)];
    return entry == EmptySlot ? None : entry;
}

std::vector<size_t> EntryIndex::All(std::string_view path) const
{
    std::vector<size_t> matches;
    for (size_t i = First(path); i != None; i = Next(i))
        matches.push_back(i);
    return matches;
}

EntryIndex::Found EntryIndex::Lookup(std::string_view path) const
{
    Found found { First(path), path };
    size_t query = path.find('?');
    if (found.First == None && query != std::string_view::npos) {
        found.Name = path.substr(0, query);
        found.First = First(found.Name);
    }
    return found;
}

}
