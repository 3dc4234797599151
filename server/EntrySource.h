#pragma once

// Where the request handler takes entries from: a book file, or, for a
// preview, the author's folder itself. Both answer the same questions, so the
// handler answers a folder exactly as it answers the book made from it.

#include "ArchiveFormat.h"
#include "Book.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quire {

// The rest of a large entry, or of a part of an entry, read piece by piece as
// the connection drains.
class EntryBodySource {
public:
    virtual ~EntryBodySource() = default;

    virtual size_t Remaining() const = 0;
    // Appends up to maxBytes of the next plain bytes to out. Throws BookError
    // when the source no longer holds them.
    virtual void ReadInto(std::vector<uint8_t>& out, size_t maxBytes) = 0;
    // Fills the start of out with up to out.size() of the next plain bytes; gives back how many.
    virtual size_t ReadInto(std::span<uint8_t> out) = 0;
    // Steps back over the last `count` bytes read (at most as many as were
    // read), so they are read again: the server reads a piece into a buffer
    // all connections share and gives back what the socket did not take.
    virtual void GiveBack(size_t count) = 0;
};

class EntrySource {
public:
    virtual ~EntrySource() = default;

    // The entries' paths as the book stores them; fixed for the source's life.
    virtual const FileTable& Files() const = 0;
    // The entry's size in bytes as it would be sent now.
    virtual int64_t Size(size_t index) const = 0;
    // Exactly Size(index) plain bytes into out, or BookError.
    virtual void ReadWhole(size_t index, std::span<uint8_t> out) const = 0;
    // `count` bytes from byte `first` on of an entry of `size` bytes, or
    // BookError when it cannot give them all; the part lies within the entry.
    virtual std::unique_ptr<EntryBodySource> OpenBody(size_t index, int64_t size, size_t first, size_t count) const = 0;
    // Whether an entry that cannot be read is one that went away since the
    // start (a preview's file), rather than one whose bytes are damaged.
    virtual bool UnreadableMeansGone() const { return false; }
};

// The entries of an open book file.
class BookEntrySource : public EntrySource {
public:
    // The book must outlive the source.
    explicit BookEntrySource(const Book& book)
        : m_book(book)
    {
    }

    const FileTable& Files() const override { return m_book.Files; }
    int64_t Size(size_t index) const override { return m_book.Sizes[index]; }
    void ReadWhole(size_t index, std::span<uint8_t> out) const override;
    std::unique_ptr<EntryBodySource> OpenBody(size_t index, int64_t size, size_t first, size_t count) const override;

private:
    const Book& m_book;
};

}
