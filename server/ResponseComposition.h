#pragma once

// The exact bytes the page server sends. Every line ends in a bare "\n".

#include <cstdint>
#include <string>
#include <string_view>

namespace quire {

// Entries up to this size are answered with "Connection: Close" in one piece;
// larger ones with "Connection: Keep-Alive", streamed as the connection drains.
inline constexpr int32_t LargeEntryThreshold = 1500000;
// The kind of a path that matches no extension: no Content-type line.
inline constexpr int UnknownContentKind = 60;

// 1..20, or 60 when no extension text occurs in the lowered path. The texts
// are searched anywhere in the path, in table order; the last match decides.
int ContentKindOf(std::string_view loweredPath);

// The Content-type line of a kind, with its "\n"; empty for kind 60.
std::string_view ContentTypeLine(int contentKind);

bool IsLargeEntry(int32_t size);

// Status line and header lines of a served entry, ending in the empty line.
std::string EntryResponseHeaders(int contentKind, int32_t size);

// The whole 105-byte not-found answer.
std::string_view NotFoundResponse();

}
