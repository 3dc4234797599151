#include "StoredSearchIndex.h"

#include "BookIndex.h"
#include "BookWriter.h"
#include "CodePage.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace quire {

namespace {

bool IsPageName(std::string_view path)
{
    return path.ends_with(".html") || path.ends_with(".htm");
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw PackError("cannot read " + path + " to index it for searching");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}

StoredSearchIndexFile::StoredSearchIndexFile(const std::vector<SourceEntry>& entries)
{
    search::IndexBuilder builder;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (IsPageName(entries[i].BookPath))
            builder.AddPage(i, Windows1252ToUtf8(entries[i].BookPath), ReadFileBytes(entries[i].FilePath));
    }
    std::string stored = builder.Finish().Stored();
    char pattern[] = "/tmp/quire-search-index-XXXXXX";
    int fd = ::mkstemp(pattern);
    if (fd < 0)
        throw PackError("cannot make a temporary file for the search index");
    m_path = pattern;
    size_t written = 0;
    while (written < stored.size()) {
        ssize_t n = ::write(fd, stored.data() + written, stored.size() - written);
        if (n <= 0) {
            ::close(fd);
            throw PackError("cannot write the search index to " + m_path);
        }
        written += static_cast<size_t>(n);
    }
    ::close(fd);
}

StoredSearchIndexFile::~StoredSearchIndexFile()
{
    if (!m_path.empty())
        std::remove(m_path.c_str());
}

bool IsStoredSearchIndex(std::string_view bookPath)
{
    return bookPath == search::StoredIndexPath;
}

}
