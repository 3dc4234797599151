#pragma once

// The search index `quire pack` stores in the book, so a reader's first
// search reads it instead of indexing every page.

#include "SourceWalk.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace quire {

// The stored index of the pages among the entries, read from their files.
std::vector<uint8_t> StoredSearchIndex(const std::vector<SourceEntry>& entries);

// Whether a book's entry is the stored index, which `quire list` and
// `quire extract` leave out as none of the author's files.
bool IsStoredSearchIndex(std::string_view bookPath);

}
