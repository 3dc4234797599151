#include "EntrySource.h"

#include "BookError.h"
#include "CodePage.h"

#include <algorithm>
#include <stdexcept>
#include <sys/stat.h>

namespace quire {

namespace {

class BookBodySource : public EntryBodySource {
public:
    BookBodySource(const Book& book, size_t index, size_t first, size_t count)
        : m_reader(book, index)
        , m_remaining(count)
    {
        if (first + count > m_reader.Size())
            throw std::out_of_range("the part lies beyond the entry");
        m_reader.SkipTo(first);
    }

    size_t Remaining() const override { return m_remaining; }

    void ReadInto(std::vector<uint8_t>& out, size_t maxBytes) override
    {
        size_t count = std::min(maxBytes, Remaining());
        size_t start = out.size();
        out.resize(start + count);
        size_t done = 0;
        while (done < count)
            done += m_reader.ReadNext(std::span(out).subspan(start + done, count - done));
        m_remaining -= count;
    }

private:
    EntryReader m_reader;
    size_t m_remaining;
};

// A body's headers promise its whole length, so before they go out the book
// file must still reach to the body's last byte.
void CheckBookReaches(const Book& book, size_t index, size_t bodyEnd)
{
    struct stat info { };
    if (::stat(book.FilePath.c_str(), &info) != 0)
        throw BookError("cannot read " + book.FilePath);
    if (info.st_size < book.EntryFileOffset(index) + static_cast<int64_t>(bodyEnd))
        throw BookError("the book ends inside entry " + std::to_string(index) + " ("
            + Windows1252ToUtf8(book.Files.EntryPaths[index]) + ")");
}

}

void BookEntrySource::ReadWhole(size_t index, std::span<uint8_t> out) const
{
    ReadEntryToBuffer(m_book, index, out);
}

std::unique_ptr<EntryBodySource> BookEntrySource::OpenBody(size_t index, int32_t, size_t first, size_t count) const
{
    CheckBookReaches(m_book, index, first + count);
    return std::make_unique<BookBodySource>(m_book, index, first, count);
}

}
