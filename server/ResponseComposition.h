#pragma once

// The exact bytes the page server sends. Every line ends in a bare "\n".

#include "ContentKinds.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace quire {

// Entries up to this size are answered with "Connection: Close" in one piece;
// larger ones with "Connection: Keep-Alive", streamed as the connection drains.
inline constexpr int64_t LargeEntryThreshold = 1500000;

// The threshold is a parameter only so the fuzzer can make small entries
// take the streamed road; the server always uses LargeEntryThreshold.
bool IsLargeEntry(int64_t size, int64_t threshold = LargeEntryThreshold);

// The connection line of the answers below. The viewer's (Viewer) follows
// the entry's size; `quire serve` says "Connection: keep-alive" (StaysOpen)
// when the connection takes the next request after this answer.
enum class ConnectionLine {
    Viewer,
    StaysOpen,
};

// Status line and header lines of a served entry, ending in the empty line.
std::string EntryResponseHeaders(int contentKind, int64_t size, int64_t largeEntryThreshold = LargeEntryThreshold,
    ConnectionLine connection = ConnectionLine::Viewer);

// The headers of bytes first..last (inclusive) of an entry of `size` bytes:
// the entry's own headers with the 206 status, a Content-Range line and the
// part's length. The connection line follows the entry's size, as the
// body is streamed exactly when the whole entry would be.
std::string PartialResponseHeaders(int contentKind, int64_t first, int64_t last, int64_t size,
    int64_t largeEntryThreshold = LargeEntryThreshold, ConnectionLine connection = ConnectionLine::Viewer);

// The answer to a range that lies outside an entry of `size` bytes; no body.
std::string UnsatisfiableRangeResponse(int64_t size, ConnectionLine connection = ConnectionLine::Viewer);

// `quire serve`'s answer to "/": 302 to the start page (a book path; its
// spaces are sent as "%20"), no body.
std::string RedirectResponse(std::string_view location, ConnectionLine connection);

// `quire serve`'s answer for a path no entry has: a small page that says so,
// naming the lowered path. Only its headers when withBody is false (HEAD).
std::string NotFoundPageResponse(std::string_view loweredPath, bool withBody, ConnectionLine connection);

// The answer for an entry the book holds but cannot give back (damaged
// bytes): a short text saying so, only its headers when withBody is false.
// The connection closes after it.
std::string UnreadableEntryResponse(bool withBody);

// The answer to a request whose Host names another server; the connection
// closes after it.
std::string_view MisdirectedResponse();

// The answer to a request whose headers did not end within the size limit;
// the connection closes after it.
std::string_view RequestTooLargeResponse();

// The whole 105-byte not-found answer.
std::string_view NotFoundResponse();

}
