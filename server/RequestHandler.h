#pragma once

// What the server does with the bytes that arrived on a connection, from the
// received text to everything it sends back. No socket in sight: the socket
// layer hands in the bytes and carries out the Answer.

#include "Book.h"
#include "ByteRange.h"
#include "EntryIndex.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// The rest of a large entry, or of a part of an entry, read from the book
// piece by piece as the connection drains. Pieces are unscrambled where they
// lie in the entry.
class EntryBodySource {
public:
    // The whole entry.
    EntryBodySource(const Book&, size_t index);
    // `count` bytes from byte `first` on; the part must lie within the entry.
    EntryBodySource(const Book&, size_t index, size_t first, size_t count);

    size_t Remaining() const { return m_remaining; }
    // Appends up to maxBytes of the next plain bytes to out. Throws BookError
    // when the book no longer holds them.
    void ReadInto(std::vector<uint8_t>& out, size_t maxBytes);
    // Fills the start of out with up to out.size() of the next plain bytes; gives back how many.
    size_t ReadInto(std::span<uint8_t> out);

private:
    EntryReader m_reader;
    size_t m_remaining;
};

struct Answer {
    // Fewer than four bytes arrived: the server goes off, nothing is sent.
    bool ShortRead = false;
    // Status lines, headers and bodies, in the order they go out.
    std::vector<uint8_t> Bytes;
    // A large entry's body, to follow Bytes. The connection closes after its last byte.
    std::unique_ptr<EntryBodySource> Stream;
    // An entry could not be read: what is in Bytes goes out, nothing more.
    bool ReadFailed = false;
    std::string FailureText;
};

class RequestHandler {
public:
    // The book must outlive the handler.
    explicit RequestHandler(const Book&);

    // Every arrival is handled on its own: nothing is carried to the next call.
    Answer Handle(std::string_view received) const;

    const Book& OpenBook() const { return m_book; }

private:
    bool AppendEntry(size_t index, int contentKind, const RangeDecision&, Answer&) const;
    bool AppendPart(size_t index, int contentKind, const RangeDecision&, Answer&) const;
    void StartStream(size_t index, int contentKind, const RangeDecision&, Answer&) const;

    const Book& m_book;
    EntryIndex m_index;
};

}
