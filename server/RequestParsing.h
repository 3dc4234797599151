#pragma once

// Turning the bytes that arrived on a connection into the path to look up.
// Plain text in, plain text out: nothing here knows about sockets.

#include <cstddef>
#include <string>
#include <string_view>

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

// The characters between the first "GET " and the first " HTTP" after it.
// With no " HTTP" after it, the rest of the request text; with no "GET ", empty.
std::string_view RequestLinePath(std::string_view requestText);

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

private:
    std::string m_text;
    State m_state = State::Incomplete;
};

}
