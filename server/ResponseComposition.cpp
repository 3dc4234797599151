#include "ResponseComposition.h"

namespace quire {

namespace {

constexpr std::string_view NotFoundText = "HTTP/1.1 404 Not Found\n"
                                          "Pragma: no-cache\n"
                                          "Cache-Control: no-cache, no-store\n"
                                          "Expires: -1\n"
                                          "Connection: close\n\n";

// The lines every answer with an entry's bytes shares, in their order; the
// Content-Range line, when there is one, goes just before the length.
std::string EntryHeaders(std::string_view statusLine, int contentKind, std::string_view contentRange, int64_t length,
    int32_t entrySize, int32_t largeEntryThreshold)
{
    std::string headers(statusLine);
    headers += "Expires: -1\n"
               "Pragma: no-cache\n";
    headers += ContentTypeLine(contentKind);
    if (SendsCacheControl(contentKind))
        headers += "Cache-Control: no-cache, no-store, must-revalidate\n";
    headers += contentRange;
    headers += "Content-Length: " + std::to_string(length) + "\n";
    headers += IsLargeEntry(entrySize, largeEntryThreshold) ? "Connection: Keep-Alive\n\n" : "Connection: Close\n\n";
    return headers;
}

}

bool IsLargeEntry(int32_t size, int32_t threshold)
{
    return size > threshold;
}

std::string EntryResponseHeaders(int contentKind, int32_t size, int32_t largeEntryThreshold)
{
    return EntryHeaders("HTTP/1.1 200 OK\n", contentKind, {}, size, size, largeEntryThreshold);
}

std::string PartialResponseHeaders(int contentKind, int32_t first, int32_t last, int32_t size, int32_t largeEntryThreshold)
{
    std::string contentRange = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
        + std::to_string(size) + "\n";
    return EntryHeaders("HTTP/1.1 206 Partial Content\n", contentKind, contentRange, int64_t { last } - first + 1, size,
        largeEntryThreshold);
}

std::string UnsatisfiableRangeResponse(int32_t size)
{
    return "HTTP/1.1 416 Range Not Satisfiable\n"
           "Expires: -1\n"
           "Pragma: no-cache\n"
           "Content-Range: bytes */"
        + std::to_string(size)
        + "\n"
          "Content-Length: 0\n"
          "Connection: Close\n\n";
}

std::string_view RequestTooLargeResponse()
{
    return "HTTP/1.1 431 Request Header Fields Too Large\n"
           "Content-Length: 0\n"
           "Connection: close\n\n";
}

std::string_view NotFoundResponse()
{
    return NotFoundText;
}

}
