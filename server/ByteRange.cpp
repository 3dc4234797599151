/*
 * Works out which bytes of an entry a request gets, in two steps that keep no state.
 * RangeHeaderValue finds the header's value in the request text, and DecideRange checks it against
 * the entry's size. The value is a view into the request text, so that text must outlive it.
 */
#include "ByteRange.h"

#include <algorithm>

namespace quire {

namespace {

// Past any entry's size; larger numbers count as this, so none overflows.
constexpr int64_t NumberCeiling = int64_t { 1 } << 40;

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The prefix must be lower case already: only the text's characters are lowered.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size()
        && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char wanted, char got) { return LowerAscii(got) == wanted; });
}

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsSpace(text.front()))
        text.remove_prefix(1);
    // Lines are cut at '\n', so one ended by "\r\n" still carries its '\r' here.
    while (!text.empty() && (IsSpace(text.back()) || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A run of decimal digits, at least one and nothing else; larger values are
// held at NumberCeiling.
std::optional<int64_t> Number(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Capping after each digit keeps the next multiplication by ten far within 64 bits.
        value = std::min(value * 10 + (c - '0'), NumberCeiling);
    }
    return value;
}

RangeDecision Part(int64_t first, int64_t last)
{
    return { RangeVerdict::Part, first, last };
}

}

std::optional<std::string_view> RangeHeaderValue(std::string_view requestText)
{
    constexpr std::string_view Name = "range:";
    std::optional<std::string_view> value;
    size_t lineStart = requestText.find('\n');
    while (lineStart != std::string_view::npos) {
        ++lineStart;
        size_t lineEnd = requestText.find('\n', lineStart);
        std::string_view line = requestText.substr(lineStart, lineEnd == std::string_view::npos ? lineEnd : lineEnd - lineStart);
        if (line.empty() || line == "\r")
            break;
        if (StartsWithIgnoringCase(line, Name)) {
            if (value)
                return std::nullopt;
            value = Trimmed(line.substr(Name.size()));
        }
        // Either the '\n' that ends this line or npos, which ends the loop.
        lineStart = lineEnd;
    }
    return value;
}

RangeDecision DecideRange(std::optional<std::string_view> headerValue, int64_t size)
{
    constexpr std::string_view Unit = "bytes=";
    if (!headerValue || !StartsWithIgnoringCase(*headerValue, Unit))
        return {};
    std::string_view spec = headerValue->substr(Unit.size());
    size_t dash = spec.find('-');
    if (dash == std::string_view::npos)
        return {};
    std::string_view firstText = spec.substr(0, dash);
    std::string_view lastText = spec.substr(dash + 1);
    // Empty and malformed both give nothing here; the check on lastText below tells "5-" from
    // "5-x" or "0-1,4-5".
    std::optional<int64_t> last = Number(lastText);

    if (firstText.empty()) {
        // "-N": the last N bytes.
        if (!last)
            return {};
        if (*last == 0 || size == 0)
            return { RangeVerdict::Unsatisfiable };
        // Of 1000 bytes, "-200" gives 800 to 999 and "-5000" gives 0 to 999.
        return Part(std::max<int64_t>(0, size - *last), size - 1);
    }
    std::optional<int64_t> first = Number(firstText);
    if (!first || (!lastText.empty() && !last))
        return {};
    // Checked before the size, so "9-5" is ignored even for an entry of 3 bytes.
    if (last && *last < *first)
        return {};
    // An empty entry always ends here, so size - 1 below is never negative.
    if (*first >= size)
        return { RangeVerdict::Unsatisfiable };
    return Part(*first, last ? std::min<int64_t>(*last, size - 1) : size - 1);
}

}
