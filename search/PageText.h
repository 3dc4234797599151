#pragma once

// The text a reader sees on a page: what a browser would show of the HTML,
// without markup, scripts or styles, with entities decoded and the page's own
// character set turned into UTF-8. A hand-written, forgiving scanner: any
// bytes give some text, in one pass, without building a document tree.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quire::search {

// Bytes [Begin, End) of a text.
struct TextRange {
    uint32_t Begin = 0;
    uint32_t End = 0;
    bool operator==(const TextRange&) const = default;
};

struct PageText {
    // The first <title>, blanks run together; empty when there is none.
    std::string Title;
    // The visible text, blanks run together into single spaces, a space
    // wherever a block of the page ends; without the page's navigation
    // (<nav>), which repeats from page to page.
    std::string Body;
    // Where headings (h1 to h6, and the terms <dt> of definition lists) lie
    // in Body, in order, not overlapping.
    std::vector<TextRange> Headings;
};

// The character set a page's bytes are read in: a byte order mark first,
// then a <meta> declaration near the top, and Windows-1252 where there is
// neither. Gives a lower-case name ("utf-8", "windows-1252", "utf-16le",
// "shift_jis"...).
std::string PageCharset(std::string_view pageBytes);

// The page's bytes as UTF-8, read in its character set; bytes that do not
// belong to it become U+FFFD. An unknown set is read as Windows-1252.
std::string PageBytesAsUtf8(std::string_view pageBytes);

// Whether a page's bytes are text at all: none is zero outside a UTF-16
// page (where half the bytes of Latin text are), and most of them decode in
// the page's character set. An image or archive named ".html" is not.
bool IsTextPage(std::string_view pageBytes, std::string_view utf8);

// The text of an HTML page given as bytes.
PageText ExtractPageText(std::string_view pageBytes);

// The text of HTML already in UTF-8.
PageText ExtractPageTextFromUtf8(std::string_view html);

// Appends the UTF-8 of an HTML character reference such as "&eacute;" or
// "&#233;" found at the start of `text` (which begins with '&'); gives back
// how many bytes it took, 0 when it is no reference (the '&' stands as is).
size_t DecodeCharacterReference(std::string_view text, std::string& out);

}
