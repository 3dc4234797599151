/*
 * Serves entry bytes from an open book, either whole into a caller's buffer or as a body read in
 * pieces. OpenBody first checks that the file is still long enough, then makes a source with its
 * own reader, placed at the part's first byte. From there reads and give-backs move the reader and
 * the count of bytes left together.
 */
#include "EntrySource.h"

#include "BookError.h"
#include "CodePage.h"

#include <algorithm>
#include <stdexcept>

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
        size_t start = out.size();
        // Growing comes before taking the span, since a resize may move the vector's storage.
        out.resize(start + std::min(maxBytes, Remaining()));
        ReadInto(std::span(out).subspan(start));
    }

    size_t ReadInto(std::span<uint8_t> out) override
    {
        size_t count = std::min(out.size(), Remaining());
        size_t done = 0;
        // ReadNext may deliver less than asked, so it is called until the piece is full.
        while (done < count)
            done += m_reader.ReadNext(out.subspan(done, count - done));
        m_remaining -= count;
        return count;
    }

    void GiveBack(size_t count) override
    {
        // The reader counts to the entry's end, not the part's, so its position is size minus
        // remaining: with 100 bytes, 40 remaining and 10 given back, it goes to 50.
        m_reader.SkipTo(m_reader.Size() - m_reader.Remaining() - count);
        m_remaining += count;
    }

private:
    EntryReader m_reader;
    size_t m_remaining;
};

// A body's headers promise its whole length, so before they go out the book
// file must still reach to the body's last byte.
void CheckBookReaches(const Book& book, size_t index, size_t bodyEnd)
{
    if (!book.File)
        throw BookError("the book " + book.FilePath + " is not open");
    // A compressed entry's bytes are all needed, whichever part is asked for.
    uint64_t storedEnd = book.IsCompressed(index) ? static_cast<uint64_t>(book.EntryStoredSize(index)) : bodyEnd;
    // Widened to 64 bits before adding, so the sum is not cut to a narrower type.
    if (book.File->CurrentSize() < static_cast<uint64_t>(book.EntryFileOffset(index)) + storedEnd)
        throw BookError("the book ends inside entry " + std::to_string(index) + " ("
            + Windows1252ToUtf8(book.Files.EntryPaths[index]) + ")");
}

}

void BookEntrySource::ReadWhole(size_t index, std::span<uint8_t> out) const
{
    ReadEntryToBuffer(m_book, index, out);
}

std::unique_ptr<EntryBodySource> BookEntrySource::OpenBody(size_t index, int64_t, size_t first, size_t count) const
{
    CheckBookReaches(m_book, index, first + count);
    return std::make_unique<BookBodySource>(m_book, index, first, count);
}

}
