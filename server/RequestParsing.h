#pragma once

// Turning the bytes that arrived on a connection into the path to look up.
// Plain text in, plain text out: nothing here knows about sockets.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

// An arrival of fewer bytes than this switches the server off.
inline constexpr size_t ShortReadLength = 4;
// The request text is what arrived up to its first zero byte, at most this long.
inline constexpr size_t RequestTextLimit = 799;
// An unanswered request gets the not-found answer only when more than this arrived.
inline constexpr size_t SilentNotFoundLength = 5;
// UnescapePath looks at no more than this much of its input ...
inline constexpr size_t UnescapeInputLimit = 255;
// ... and stops once it has consumed more than this.
inline constexpr size_t UnescapeConsumeLimit = 251;

bool IsShortRead(std::string_view received);

// The received bytes up to the first zero byte, cut to RequestTextLimit.
std::string_view RequestText(std::string_view received);

// The received bytes up to the first zero byte, uncut: the header lines are
// looked for in all of it, not only in the request text.
std::string_view HeaderText(std::string_view received);

// A request text that starts with "HEAD " asks for an answer's headers only.
bool AsksForHeadersOnly(std::string_view requestText);

// The characters between the first "GET " and the first " HTTP" after it.
// With no " HTTP" after it, the rest of the request text; with no "GET ", empty.
// For a HEAD request, the same after its "HEAD ".
std::string_view RequestLinePath(std::string_view requestText);

// The values of every header line named `lowerName` (lower case, no colon;
// the line's name in any case), without the spaces around them, in order.
// Header lines are those after the request line, up to the first empty line.
std::vector<std::string_view> HeaderValues(std::string_view headerText, std::string_view lowerName);

// Whether the request's Host names this server: 127.0.0.1, localhost or
// [::1] with the port it listens on. A page elsewhere that has its own name
// point to 127.0.0.1 sends that name, and must not read the book.
enum class HostVerdict {
    // No Host line: HTTP/1.0 style, as simple tools send it.
    Absent,
    ThisServer,
    // Another name or port, or more than one Host line.
    Foreign,
};
HostVerdict JudgeHost(std::string_view headerText, int port);

// Whether the peer lets its connection stay open after this request: an
// HTTP/1.1 request line without "Connection: close", or "Connection:
// keep-alive" in an older request; never when a body follows the headers
// (Content-Length other than 0, Transfer-Encoding), which is not read.
bool PeerKeepsConnection(std::string_view headerText);

// Turns "%20" into a space and ends the path at any other "%". Looks at the
// first 255 characters only and gives back at most 252.
std::string UnescapePath(std::string_view path);

// A request's headers may come in any number of arrivals; they end with a
// blank line. A request that has not ended by this many bytes is refused.
inline constexpr size_t RequestSizeLimit = 32 * 1024;

// Gathers the arrivals of one connection into one request.
class RequestGatherer {
public:
    enum class State {
        Incomplete,
        // Text() is the request, up to and with its blank line.
        Complete,
        // No blank line within RequestSizeLimit bytes.
        TooLarge,
    };

    State Add(std::string_view arrival);
    State Current() const { return m_state; }
    // What has been gathered; once Complete, the whole request.
    std::string_view Text() const { return m_text; }
    // Bytes that came after the complete request: the next requests of a
    // peer that sends them without waiting for the answers.
    bool HasMore() const { return !m_rest.empty(); }
    // Starts the next request with those bytes.
    State Next();

private:
    State Evaluate(size_t searchFrom);

    std::string m_text;
    std::string m_rest;
    State m_state = State::Incomplete;
};

}
