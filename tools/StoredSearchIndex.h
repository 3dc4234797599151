#pragma once

// The search index `quire pack` stores in the book, so a reader's first
// search reads it instead of indexing every page.

#include "SourceWalk.h"

#include <string>
#include <vector>

namespace quire {

// The index of the pages among the entries, written to a temporary file
// for the packer to add as an entry; the file goes with the object.
class StoredSearchIndexFile {
public:
    explicit StoredSearchIndexFile(const std::vector<SourceEntry>& entries);
    ~StoredSearchIndexFile();
    StoredSearchIndexFile(const StoredSearchIndexFile&) = delete;
    StoredSearchIndexFile& operator=(const StoredSearchIndexFile&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Whether a book's entry is the stored index, which `quire list` and
// `quire extract` leave out as none of the author's files.
bool IsStoredSearchIndex(std::string_view bookPath);

}
