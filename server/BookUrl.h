#pragma once

// The addresses the page server answers, made and read in one place. The
// server decodes "%20" and nothing else, so an address escapes the blank and
// leaves every other character as it is: a page named "one (draft).html" is
// asked for as "/one%20(draft).html", which the server finds.

#include <string>
#include <string_view>

namespace quire {

// "http://127.0.0.1:PORT", what every book address begins with.
std::string BookUrlBase(int port);

// The address of an entry ("/chapters/one.html") on the server at port.
std::string BookUrl(int port, std::string_view entryPath);

// The path part of a book address: what follows "http://127.0.0.1:PORT";
// empty for an address of any other form.
std::string_view PathOfBookUrl(std::string_view url);

// The entry a book address asks for, as the server reads it: "%20" decoded,
// lower case. Empty for an address of any other form.
std::string EntryPathOfBookUrl(std::string_view url);

}
