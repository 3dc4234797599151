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
    // An entry could not be read: what is in Bytes (a 500 answer, unless an
    // earlier entry under the path was answered) goes out, nothing more.
    bool ReadFailed = false;
    std::string FailureText;
    // The connection may take the peer's next request after this answer.
    bool KeepOpen = false;
};

// `quire serve`'s answers where the viewer's are not for a browser of the
// reader's choice: "/" is sent to the start page (302), a missing page gets
// a small page saying so, and a connection the peer keeps open takes its
// next request.
struct PreviewAnswers {
    // A book path, "/index.html".
    std::string StartPage;
};

class RequestHandler {
public:
    // The book must outlive the handler.
    explicit RequestHandler(const Book&);
    // So must the source.
    explicit RequestHandler(const EntrySource&);

    // Every call is handled on its own: nothing is carried to the next call.
    // `received` is one arrival, or one request gathered from several. A
    // request whose Host names anything but this server at ServedPort gets
    // 421; HEAD gets what GET would, without the bodies.
    Answer Handle(std::string_view received) const;

    // The port the server listens on, which Host must name; until set, a
    // request with any Host gets 421.
    void SetServedPort(int port) { m_servedPort = port; }
    void SetPreviewAnswers(PreviewAnswers answers) { m_preview = std::move(answers); }

    // How many bytes Handle's answer would hold at once: headers and the
    // bodies that are not streamed. Reads no entry.
    size_t HeldBytes(std::string_view received) const;

    // Entries larger than this are streamed. Only the fuzzer changes it, so
    // the streamed road is reached with small entries.
    void SetLargeEntryThreshold(int64_t threshold) { m_largeEntryThreshold = threshold; }

private:
    struct Request {
        size_t FirstIndex = EntryIndex::None;
        int ContentKind = 0;
        std::optional<std::string_view> Range;
        bool HeadersOnly = false;
        ConnectionLine Connection = ConnectionLine::Viewer;
        // The lowered name looked up; kept for the preview's answers only.
        std::string Name;
    };
    Request Parse(std::string_view received) const;
    bool AnswerPreviewOnly(const Request&, Answer&) const;
    void AnswerUnreadable(const Request&, bool servedBefore, Answer&) const;

    bool AppendEntry(size_t index, const Request&, const RangeDecision&, Answer&) const;
    bool AppendPart(size_t index, const Request&, const RangeDecision&, Answer&) const;
    void StartStream(size_t index, const Request&, const RangeDecision&, Answer&) const;

    std::unique_ptr<EntrySource> m_ownSource;
    const EntrySource& m_source;
    EntryIndex m_index;
    int64_t m_largeEntryThreshold = LargeEntryThreshold;
    int m_servedPort = 0;
    std::optional<PreviewAnswers> m_preview;
};

}
