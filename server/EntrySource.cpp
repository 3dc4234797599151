#include "EntrySource.h"

#include "BookError.h"
#include "CodePage.h"

#include <algorithm>
#include <sys/stat.h>

namespace quire {

namespace {

class BookBodySource : public EntryBodySource {
public:
    BookBodySource(const Book& book, size_t index)
        : m_reader(book, index)
    {
    }

    size_t Remaining() const override { return m_reader.Remaining(); }

    void ReadInto(std::vector<uint8_t>& out, size_t maxBytes) override
    {
        size_t count = std::min(maxBytes, Remaining());
        size_t start = out.size();
        out.resize(start + count);
        size_t done = 0;
        while (done < count)
            done += m_reader.ReadNext(std::span(out).subspan(start + done, count - done));
    }

private:
    EntryReader m_reader;
};

// A large entry's headers promise its whole length, so before they go out
// the book file must still reach to the entry's last byte.
void CheckEntryIsWhole(const Book& book, size_t index)
{
    struct stat info { };
    if (::stat(book.FilePath.c_str(), &info) != 0)
        throw BookError("cannot read " + book.FilePath);
    int64_t end = book.EntryFileOffset(index) + book.Sizes[index];
    if (info.st_size < end)
        throw BookError("the book ends inside entry " + std::to_string(index) + " ("
            + Windows1252ToUtf8(book.Files.EntryPaths[index]) + ")");
}

}

void BookEntrySource::ReadWhole(size_t index, std::span<uint8_t> out) const
{
    ReadEntryToBuffer(m_book, index, out);
}

std::unique_ptr<EntryBodySource> BookEntrySource::OpenBody(size_t index, int32_t) const
{
    CheckEntryIsWhole(m_book, index);
    return std::make_unique<BookBodySource>(m_book, index);
}

}
