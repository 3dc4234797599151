#include "EntryIndex.h"

namespace quire {

EntryIndex::EntryIndex(const FileTable& files)
    : m_nextSamePath(files.Count(), None)
{
    const auto& paths = files.EntryPaths;
    m_firstByPath.reserve(paths.size());
    // Walking backwards, each entry becomes the head of its path's chain, so
    // the chain runs in list order.
    for (size_t i = paths.size(); i-- > 0;) {
        auto [slot, inserted] = m_firstByPath.try_emplace(paths[i], i);
        if (!inserted) {
            m_nextSamePath[i] = slot->second;
            slot->second = i;
        }
    }
}

size_t EntryIndex::First(std::string_view path) const
{
    auto found = m_firstByPath.find(path);
    return found == m_firstByPath.end() ? None : found->second;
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
