/*
 * Writes the status lines and headers of the answers, and the small bodies of the error pages; the
 * bytes of book entries are added elsewhere. The 200 and 206 answers share EntryHeaders, so their
 * lines keep one order. ConnectionLineText supplies the last header line together with the blank
 * line that ends the headers, so nothing but a body may follow it. Answers that can go out without
 * their body still state its length, as HEAD requires.
 */
#include "ResponseComposition.h"

namespace quire {

namespace {

// With neither a body nor a Content-Length, the peer learns from the close that the answer is
// over.
constexpr std::string_view NotFoundText = "HTTP/1.1 404 Not Found\n"
                                          "Pragma: no-cache\n"
                                          "Cache-Control: no-cache, no-store\n"
                                          "Expires: -1\n"
                                          "Connection: close\n\n";

// The lines every answer with an entry's bytes shares, in their order; the
// Content-Range line, when there is one, goes just before the length.
std::string_view ConnectionLineText(ConnectionLine connection, std::string_view viewers)
{
    // viewers is the line for connections not marked StaysOpen, in the caller's own spelling; it
    // must bring its own blank line, as the keep-alive text does.
    return connection == ConnectionLine::StaysOpen ? "Connection: keep-alive\n\n" : viewers;
}

// Only the characters that end an attribute or start markup are replaced.
std::string EscapedHtml(std::string_view text)
{
    std::string escaped;
    // One pass over the input, so the ampersand that begins a replacement is not itself replaced
    // again.
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// length is what this answer announces, entrySize the size of the whole entry; they differ for a
// part.
std::string EntryHeaders(std::string_view statusLine, int contentKind, std::string_view contentRange, int64_t length,
    int64_t entrySize, int64_t largeEntryThreshold, ConnectionLine connection)
{
    std::string headers(statusLine);
    headers += "Expires: -1\n"
               "Pragma: no-cache\n";
    headers += ContentTypeLine(contentKind);
    if (SendsCacheControl(contentKind))
        headers += "Cache-Control: no-cache, no-store, must-revalidate\n";
    // Empty for a whole entry, and then it adds no line; otherwise it brings its own line end.
    headers += contentRange;
    headers += "Content-Length: " + std::to_string(length) + "\n";
    // Judged by the whole entry, not the part: 100 bytes out of a large entry still get the large
    // entry's line.
    headers += ConnectionLineText(connection,
        IsLargeEntry(entrySize, largeEntryThreshold) ? "Connection: Keep-Alive\n\n" : "Connection: Close\n\n");
    return headers;
}

}

// An entry of exactly the threshold's size is not large. RequestHandler uses the same test to
// choose streaming, so the headers and the way the body travels agree.
bool IsLargeEntry(int64_t size, int64_t threshold)
{
    return size > threshold;
}

std::string EntryResponseHeaders(int contentKind, int64_t size, int64_t largeEntryThreshold, ConnectionLine connection)
{
    return EntryHeaders("HTTP/1.1 200 OK\n", contentKind, {}, size, size, largeEntryThreshold, connection);
}

std::string PartialResponseHeaders(
    int contentKind, int64_t first, int64_t last, int64_t size, int64_t largeEntryThreshold, ConnectionLine connection)
{
    // Both ends are inclusive: first 0 and last 99 of 500 give "bytes 0-99/500" and a length of 99
    // - 0 + 1 = 100.
    std::string contentRange = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/"
        + std::to_string(size) + "\n";
    return EntryHeaders("HTTP/1.1 206 Partial Content\n", contentKind, contentRange, last - first + 1, size,
        largeEntryThreshold, connection);
}

std::string UnsatisfiableRangeResponse(int64_t size, ConnectionLine connection)
{
    return "HTTP/1.1 416 Range Not Satisfiable\n"
           "Expires: -1\n"
           "Pragma: no-cache\n"
           "Content-Range: bytes */"
        + std::to_string(size)
        + "\n"
          "Content-Length: 0\n"
        + std::string(ConnectionLineText(connection, "Connection: Close\n\n"));
}

std::string RedirectResponse(std::string_view location, ConnectionLine connection)
{
    std::string sent;
    // Spaces alone are encoded, matching UnescapePath, which turns "%20" back and ends the path at
    // any other "%": "/my book.html" goes out as "/my%20book.html" and is looked up with its
    // space.
    for (char c : location)
        sent += c == ' ' ? std::string("%20") : std::string(1, c);
    return "HTTP/1.1 302 Found\n"
           "Location: "
        + sent
        + "\n"
          "Content-Length: 0\n"
        + std::string(ConnectionLineText(connection, "Connection: close\n\n"));
}

// The page is built even when withBody is false, because its length depends on the path after
// escaping.
std::string NotFoundPageResponse(std::string_view loweredPath, bool withBody, ConnectionLine connection)
{
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Not in the book</title></head>\n"
                       "<body><h1>Not in the book</h1>\n<p>The book holds no page "
        + EscapedHtml(loweredPath) + ".</p></body></html>\n";
    std::string answer = "HTTP/1.1 404 Not Found\n"
                         "Pragma: no-cache\n"
                         "Cache-Control: no-cache, no-store\n"
                         "Expires: -1\n"
                         "Content-type: text/html; charset=utf-8\n"
                         "Content-Length: "
        + std::to_string(page.size()) + "\n" + std::string(ConnectionLineText(connection, "Connection: close\n\n"));
    if (withBody)
        answer += page;
    return answer;
}

// The connection line is fixed to close, in step with AnswerUnreadable, which clears KeepOpen
// before it asks for this answer.
std::string UnreadableEntryResponse(bool withBody)
{
    constexpr std::string_view Text = "This page of the book is damaged and cannot be read.\n";
    std::string answer = "HTTP/1.1 500 Internal Server Error\n"
                         "Pragma: no-cache\n"
                         "Cache-Control: no-cache, no-store\n"
                         "Expires: -1\n"
                         "Content-type: text/plain; charset=utf-8\n"
                         "Content-Length: "
        + std::to_string(Text.size()) + "\nConnection: close\n\n";
    if (withBody)
        answer += Text;
    return answer;
}

// The view points to a string literal, so it stays valid for the whole run. The zero length tells
// the peer that no body follows.
std::string_view MisdirectedResponse()
{
    return "HTTP/1.1 421 Misdirected Request\n"
           "Content-Length: 0\n"
           "Connection: close\n\n";
}

std::string_view RequestTooLargeResponse()
{
    return "HTTP/1.1 431 Request Header Fields Too Large\n"
           "Content-Length: 0\n"
           "Connection: close\n\n";
}

// HeldBytes also takes this text's size as its estimate when no entry matches the request.
std::string_view NotFoundResponse()
{
    return NotFoundText;
}

}
