/*
 * Builds the search index for a book being packed. Each page among the entries is read from disk
 * and given to the index builder with its number and UTF-8 path, and the finished index is
 * returned as bytes.
 */
#include "StoredSearchIndex.h"

#include "BookIndex.h"
#include "BookWriter.h"
#include "CodePage.h"

#include <fstream>
#include <iterator>

namespace quire {

namespace {

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw PackError("cannot read " + path + " to index it for searching");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}

std::vector<uint8_t> StoredSearchIndex(const std::vector<SourceEntry>& entries)
{
    search::IndexBuilder builder;
    // Entries that are no pages still use up a number: after one picture, the first page is 1.
    for (size_t i = 0; i < entries.size(); ++i) {
        // The entry's number in the book: the packer adds the entries in this order.
        if (search::IsPagePath(entries[i].BookPath))
            builder.AddPage(i, Windows1252ToUtf8(entries[i].BookPath), ReadFileBytes(entries[i].FilePath));
    }
    std::string stored = builder.Finish().Stored();
    return std::vector<uint8_t>(stored.begin(), stored.end());
}

bool IsStoredSearchIndex(std::string_view bookPath)
{
    return bookPath == search::StoredIndexPath;
}

}
