#pragma once

#include <stdexcept>
#include <string>

namespace quire {

// A book that cannot be read as a whole: the message names what is wrong.
class BookError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The conversion failure of a text that should hold a decimal integer; its
// message is "'<text>' is not a valid integer value".
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& text);
};

// Decimal integer with an optional sign, surrounding blanks not allowed;
// anything else, or a value outside 32 bits, throws ConversionError.
int StrToInt(const std::string& text);

}
