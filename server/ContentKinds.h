#pragma once

// Which Content-type line a path is answered with. The whole table lives in
// ContentKinds.cpp: the original rows, and apart from them the rows added
// for what pages use today (SVG, web fonts, modules, data, media, the text
// files documentation ships beside its pages). Only the name's last
// extension counts: "class.Range.html" is a page, "sources.tar.gz" gzip.

#include "EntryKinds.h"

#include <string_view>

namespace quire {

// The kind of a path that matches no extension: no Content-type line.
inline constexpr int UnknownContentKind = 60;
// The kind of ".html" and ".htm": the book's pages.
inline constexpr int PageContentKind = 1;
// Kinds 1..20 come from the original rows, 21..LastContentKind from the added ones.
inline constexpr int LastContentKind = 43;

// The row whose text is exactly the lowered path's last extension; the
// original rows first, then the added ones.
int ContentKindOf(std::string_view loweredPath);

// The Content-type line of a kind, with its "\n"; empty for kind 60.
std::string_view ContentTypeLine(int contentKind);

// Only pages and plain text forbid caching.
bool SendsCacheControl(int contentKind);

}
