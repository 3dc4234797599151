#pragma once

// An author's folder served as the book `quire pack` would make of it: the
// same walk, the same paths, the same bytes. Files are read afresh at each
// request, so an edited page shows at the next reload; files added or
// removed show after a restart. Each file is reached again the way the walk
// reached it, following no link that was not there then.

#include "EntrySource.h"
#include "SourceWalk.h"
#include "UniqueFd.h"

#include <string>
#include <vector>

namespace quire {

class FolderEntrySource : public EntrySource {
public:
    // Throws PackError for a folder that `quire pack` would refuse.
    FolderEntrySource(const std::string& root, const SourceWalkOptions& options);
    ~FolderEntrySource() override;
    FolderEntrySource(const FolderEntrySource&) = delete;
    FolderEntrySource& operator=(const FolderEntrySource&) = delete;

    const FileTable& Files() const override { return m_table; }
    int64_t Size(size_t index) const override;
    void ReadWhole(size_t index, std::span<uint8_t> out) const override;
    std::unique_ptr<EntryBodySource> OpenBody(size_t index, int64_t size, size_t first, size_t count) const override;
    // A file that cannot be read was removed, replaced or changed under the server.
    bool UnreadableMeansGone() const override { return true; }

    const SourceWalk& Walk() const { return m_walk; }

private:
    SourceWalk m_walk;
    FileTable m_table;
    // The source folder as it was at start, and each entry's file below it
    // (or, for a link leading outside, its absolute target) with every link resolved.
    UniqueFd m_rootFd;
    std::vector<std::string> m_routes;
    // The last size seen, kept when a file cannot be looked at any more.
    mutable std::vector<int64_t> m_sizes;
};

}
