#include "RequestParsing.h"

#include <algorithm>

namespace quire {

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

std::string_view RequestLinePath(std::string_view requestText)
{
    constexpr std::string_view Method = "GET ";
    constexpr std::string_view Protocol = " HTTP";
    size_t method = requestText.find(Method);
    if (method == std::string_view::npos)
        return {};
    std::string_view rest = requestText.substr(method + Method.size());
    return rest.substr(0, rest.find(Protocol));
}

std::string UnescapePath(std::string_view path)
{
    std::string_view input = path.substr(0, UnescapeInputLimit);
    std::string output;
    output.reserve(UnescapeConsumeLimit + 1);
    size_t consumed = 0;
    while (consumed < input.size()) {
        if (input[consumed] == '%') {
            if (input.substr(consumed, 3) != "%20")
                break;
            output.push_back(' ');
            consumed += 3;
        } else {
            output.push_back(input[consumed]);
            consumed += 1;
        }
        if (consumed > UnescapeConsumeLimit)
            break;
    }
    return output;
}

RequestGatherer::State RequestGatherer::Add(std::string_view arrival)
{
    if (m_state != State::Incomplete)
        return m_state;
    // The blank line may straddle two arrivals: look again from a little before the new bytes.
    size_t searchFrom = m_text.size() < 2 ? 0 : m_text.size() - 2;
    m_text.append(arrival.substr(0, RequestSizeLimit + 1 - m_text.size()));
    std::string_view text = m_text;
    // "\n\r\n" also ends the usual "\r\n\r\n".
    size_t bare = text.find("\n\n", searchFrom);
    size_t crlf = text.find("\n\r\n", searchFrom);
    size_t end = std::min(bare == std::string_view::npos ? bare : bare + 2, crlf == std::string_view::npos ? crlf : crlf + 3);
    if (end != std::string_view::npos && end <= RequestSizeLimit) {
        m_text.resize(end);
        m_state = State::Complete;
    } else if (m_text.size() > RequestSizeLimit) {
        m_state = State::TooLarge;
    }
    return m_state;
}

}
