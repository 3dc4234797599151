#pragma once

#include <stdexcept>
#include <string>

namespace quire {

// A book that cannot be read as a whole: the message names what is wrong.
class BookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text that should hold a decimal integer and does not; the message is
// "'<text>' is not a valid integer value".
class NumberParseError : public std::runtime_error {
public:
    explicit NumberParseError(const std::string& text);
};

// Decimal integer with an optional sign, surrounding blanks not allowed;
// anything else, or a value outside 32 bits, throws NumberParseError.
int ParseDecimal(const std::string& text);

}
