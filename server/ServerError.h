#pragma once

#include <stdexcept>

namespace quire {

// A port that cannot be had, or a setting the server cannot take now.
class ServerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}
