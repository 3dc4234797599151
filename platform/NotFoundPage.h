#pragma once

#include <string>

namespace quire {

// The viewer's own page for a link to a page the book does not hold: it
// names the path and offers a way back, where the server's bare not-found
// answer would leave a blank page.
std::string NotFoundPageHtml(const std::string& uri);

// The title of that page.
extern const char* const NotFoundPageTitle;

}
