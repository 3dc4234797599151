#pragma once

#include "Book.h"

#include <string>

namespace quire {

// Opens the BOOK a command was given; a BookError naming it when it holds no book archive.
Book OpenGivenBook(const std::string& path);

}
