#pragma once

#include <stdexcept>

namespace quire {

// A picture the decoder refuses; the message says what is wrong with it.
class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}
