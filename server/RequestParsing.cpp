#include "RequestParsing.h"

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

}
