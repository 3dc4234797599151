#pragma once

// What quire needs to know of a book's HTML, read with libxml2's HTML parser:
// its title and the references it makes to other files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quire {

struct PageReference {
    // "a href", "img src", "style url()"...
    std::string Where;
    std::string Value;
    // A <link>'s rel, lower case ("stylesheet", "next", "icon"); empty for the rest.
    std::string Rel = {};
};

// The text of the page's <title>, blanks run together, or nothing.
std::optional<std::string> PageTitle(std::string_view html);

// Every link, picture, style sheet, script, frame and media reference of the
// page, in document order, including url() in <style> and style="".
std::vector<PageReference> PageReferences(std::string_view html);

// url() and @import references of a style sheet.
std::vector<PageReference> StyleReferences(std::string_view css);

}
