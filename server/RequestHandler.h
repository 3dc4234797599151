#pragma once

// What the server does with the bytes that arrived on a connection, from the
// received text to everything it sends back. No socket in sight: the socket
// layer hands in the bytes and carries out the Answer.

#include "Book.h"
#include "ByteRange.h"
#include "EntryIndex.h"
#include "EntrySource.h"
#include "ResponseComposition.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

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
    // So must the source.
    explicit RequestHandler(const EntrySource&);

    // Every call is handled on its own: nothing is carried to the next call.
    // `received` is one arrival, or one request gathered from several.
    Answer Handle(std::string_view received) const;

    // How many bytes Handle's answer would hold at once: headers and the
    // bodies that are not streamed. Reads no entry.
    size_t HeldBytes(std::string_view received) const;

    // Entries larger than this are streamed. Only the fuzzer changes it, so
    // the streamed road is reached with small entries.
    void SetLargeEntryThreshold(int32_t threshold) { m_largeEntryThreshold = threshold; }

private:
    struct Request {
        size_t FirstIndex = EntryIndex::None;
        int ContentKind = 0;
        std::optional<std::string_view> Range;
    };
    Request Parse(std::string_view received) const;

    bool AppendEntry(size_t index, int contentKind, const RangeDecision&, Answer&) const;
    bool AppendPart(size_t index, int contentKind, const RangeDecision&, Answer&) const;
    void StartStream(size_t index, int contentKind, const RangeDecision&, Answer&) const;

    std::unique_ptr<EntrySource> m_ownSource;
    const EntrySource& m_source;
    EntryIndex m_index;
    int32_t m_largeEntryThreshold = LargeEntryThreshold;
};

}
