/*
 * Builds the loopback URL of a book's entry on a given port, and gets the path back from such a
 * URL whatever port it names.
 */
#include "BookUrl.h"

#include "CodePage.h"
#include "RequestParsing.h"

namespace quire {

namespace {

constexpr std::string_view Origin = "http://127.0.0.1:";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}

std::string BookUrlBase(int port)
{
    return std::string(Origin) + std::to_string(port);
}

std::string BookUrl(int port, std::string_view entryPath)
{
    std::string url = BookUrlBase(port);
    url.reserve(url.size() + entryPath.size());
    for (char c : entryPath) {
        // Only spaces are escaped, and no slash is added before the path.
        if (c == ' ')
            url += "%20";
        else
            url += c;
    }
    return url;
}

std::string_view PathOfBookUrl(std::string_view url)
{
    if (!url.starts_with(Origin))
        return {};
    size_t at = Origin.size();
    size_t digits = at;
    while (digits < url.size() && IsDigit(url[digits]))
        ++digits;
    // Without a port digit it is no book URL, and the path is empty.
    if (digits == at)
        return {};
    return url.substr(digits);
}

std::string EntryPathOfBookUrl(std::string_view url)
{
    return LowerCaseSingleByte(UnescapePath(PathOfBookUrl(url)));
}

}
