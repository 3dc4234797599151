/*
 * Turns decimal text into an int, or throws an error quoting the whole text.
 */
#include "BookError.h"

#include <charconv>
#include <limits>

namespace quire {

NumberParseError::NumberParseError(const std::string& text)
    : std::runtime_error("'" + text + "' is not a valid integer value")
{
}

int ParseDecimal(const std::string& text)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    // from_chars takes a minus but no plus, so one plus is skipped above; without this check "+-5"
    // would pass as -5.
    if (first == last || *first == '+' || (first != text.data() && *first == '-'))
        throw NumberParseError(text);
    int value = 0;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last)
        throw NumberParseError(text);
    return value;
}

}
