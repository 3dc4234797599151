/*
 * Cuts views out of the received bytes, first the text up to a zero byte, then the request line's
 * path and the header values, and judges Host and Connection from those values. Most results point
 * into the caller's buffer, so that buffer must outlive them; UnescapePath builds a new string.
 * RequestGatherer works a step earlier: it joins arrivals until a blank line ends the headers and
 * keeps what follows for the next request.
 */
#include "RequestParsing.h"

#include <algorithm>

namespace quire {

namespace {

// Done by hand so the locale plays no part and bytes above 127 stay as they are.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `lower` is in lower case already.
bool EqualsIgnoringAsciiCase(std::string_view text, std::string_view lower)
{
    // The size test comes first because std::equal reads as many characters of text as lower has.
    return text.size() == lower.size()
        && std::equal(lower.begin(), lower.end(), text.begin(), [](char wanted, char got) { return LowerAscii(got) == wanted; });
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    // The carriage return goes too, because lines are cut at "\n" and keep the "\r" before it.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}

bool IsShortRead(std::string_view received)
{
    return received.size() < ShortReadLength;
}

std::string_view RequestText(std::string_view received)
{
    std::string_view text = received.substr(0, received.find('\0'));
    return text.substr(0, RequestTextLimit);
}

std::string_view HeaderText(std::string_view received)
{
    return received.substr(0, received.find('\0'));
}

bool AsksForHeadersOnly(std::string_view requestText)
{
    return requestText.starts_with("HEAD ");
}

std::string_view RequestLinePath(std::string_view requestText)
{
    std::string_view method = AsksForHeadersOnly(requestText) ? "HEAD " : "GET ";
    constexpr std::string_view Protocol = " HTTP";
    // "GET " is searched for, not required at the start; "HEAD " has already been found there.
    size_t at = requestText.find(method);
    if (at == std::string_view::npos)
        return {};
    std::string_view rest = requestText.substr(at + method.size());
    return rest.substr(0, rest.find(Protocol));
}

std::vector<std::string_view> HeaderValues(std::string_view headerText, std::string_view lowerName)
{
    std::vector<std::string_view> values;
    // Starting at the first "\n" skips the request line; text without one yields no values.
    size_t lineStart = headerText.find('\n');
    while (lineStart != std::string_view::npos) {
        ++lineStart;
        size_t lineEnd = headerText.find('\n', lineStart);
        std::string_view line = headerText.substr(lineStart, lineEnd == std::string_view::npos ? lineEnd : lineEnd - lineStart);
        if (line.empty() || line == "\r")
            break;
        // The colon must follow the name directly: for "host", both "Hostname: x" and "Host : x"
        // are passed over.
        if (line.size() > lowerName.size() && line[lowerName.size()] == ':'
            && EqualsIgnoringAsciiCase(line.substr(0, lowerName.size()), lowerName))
            values.push_back(Trimmed(line.substr(lowerName.size() + 1)));
        // On the last line this is npos, which ends the loop.
        lineStart = lineEnd;
    }
    return values;
}

HostVerdict JudgeHost(std::string_view headerText, int port)
{
    std::vector<std::string_view> hosts = HeaderValues(headerText, "host");
    if (hosts.empty())
        return HostVerdict::Absent;
    // Two Host lines are refused even when they agree, so there is no choice of which one counts.
    if (hosts.size() > 1)
        return HostVerdict::Foreign;
    std::string_view host = hosts.front();
    std::string suffix = ":" + std::to_string(port);
    // The port is compared as text: for port 12345, "localhost:12345" loses ":12345" and leaves
    // "localhost" to compare, while a bare "localhost" is Foreign.
    if (!host.ends_with(suffix))
        return HostVerdict::Foreign;
    host.remove_suffix(suffix.size());
    for (std::string_view name : { "127.0.0.1", "localhost", "[::1]" }) {
        if (EqualsIgnoringAsciiCase(host, name))
            return HostVerdict::ThisServer;
    }
    return HostVerdict::Foreign;
}

bool PeerKeepsConnection(std::string_view headerText)
{
    for (std::string_view length : HeaderValues(headerText, "content-length")) {
        // Compared as text, so a value such as "00" also counts as a body. An unread body would
        // otherwise be taken for the start of the next request.
        if (length != "0")
            return false;
    }
    if (!HeaderValues(headerText, "transfer-encoding").empty())
        return false;
    // Both flags are gathered over every Connection line before deciding, so "keep-alive, close"
    // closes whatever the order.
    bool close = false;
    bool keepAlive = false;
    for (std::string_view value : HeaderValues(headerText, "connection")) {
        while (!value.empty()) {
            size_t comma = value.find(',');
            std::string_view token = Trimmed(value.substr(0, comma));
            close = close || EqualsIgnoringAsciiCase(token, "close");
            keepAlive = keepAlive || EqualsIgnoringAsciiCase(token, "keep-alive");
            // Without a comma the value becomes empty, which ends the inner loop.
            value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        }
    }
    std::string_view requestLine = Trimmed(headerText.substr(0, headerText.find('\n')));
    bool http11 = requestLine.ends_with(" HTTP/1.1");
    return !close && (http11 || keepAlive);
}

std::string UnescapePath(std::string_view path)
{
    std::string_view input = path.substr(0, UnescapeInputLimit);
    std::string output;
    output.reserve(UnescapeConsumeLimit + 1);
    size_t consumed = 0;
    while (consumed < input.size()) {
        if (input[consumed] == '%') {
            // A "%20" cut short by the end of the input fails this comparison too, and the path
            // ends before it.
            if (input.substr(consumed, 3) != "%20")
                break;
            output.push_back(' ');
            consumed += 3;
        } else {
            output.push_back(input[consumed]);
            consumed += 1;
        }
        // Tested after each step, so 251 consumed characters still allow one more: a plain one
        // gives 252 consumed, a "%20" 254, within the 255 looked at. Either way the output has at
        // most 252.
        if (consumed > UnescapeConsumeLimit)
            break;
    }
    return output;
}

RequestGatherer::State RequestGatherer::Add(std::string_view arrival)
{
    // Evaluate is not run here, so a finished request stays unchanged until Next. The inner min
    // keeps the subtraction from wrapping when m_rest is already past the bound.
    if (m_state != State::Incomplete) {
        // Kept for Next(), within bounds: the server reads no further while a request waits.
        m_rest.append(arrival.substr(0, 2 * RequestSizeLimit - std::min(m_rest.size(), 2 * RequestSizeLimit)));
        return m_state;
    }
    // The blank line may straddle two arrivals: look again from a little before the new bytes.
    size_t searchFrom = m_text.size() < 2 ? 0 : m_text.size() - 2;
    m_text.append(arrival);
    return Evaluate(searchFrom);
}

RequestGatherer::State RequestGatherer::Next()
{
    m_text = std::move(m_rest);
    // A moved-from string has unspecified contents, so it is emptied explicitly.
    m_rest.clear();
    m_state = State::Incomplete;
    // The leftover bytes may already hold a whole request, so they are searched from the start
    // without waiting for an arrival.
    return Evaluate(0);
}

RequestGatherer::State RequestGatherer::Evaluate(size_t searchFrom)
{
    std::string_view text = m_text;
    // "\n\r\n" also ends the usual "\r\n\r\n".
    size_t bare = text.find("\n\n", searchFrom);
    size_t crlf = text.find("\n\r\n", searchFrom);
    // The earlier blank line wins, since npos is the largest value. In "GET /a HTTP/1.1\r\n\r\n"
    // the "\n\r\n" stands at 16, so end is 19, the full length.
    size_t end = std::min(bare == std::string_view::npos ? bare : bare + 2, crlf == std::string_view::npos ? crlf : crlf + 3);
    if (end != std::string_view::npos && end <= RequestSizeLimit) {
        // Copied before m_text shrinks, because text is a view of m_text.
        m_rest.assign(text.substr(end));
        m_text.resize(end);
        m_state = State::Complete;
    } else if (m_text.size() > RequestSizeLimit) {
        // Nothing of it is read any more.
        m_text.resize(RequestSizeLimit + 1);
        m_state = State::TooLarge;
    }
    return m_state;
}

}
