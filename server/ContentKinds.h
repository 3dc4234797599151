#pragma once

// Which Content-type line a path is answered with. The whole table lives in
// ContentKinds.cpp: the original rows, and apart from them the rows added
// for what pages use today (SVG, web fonts, modules, data, media, the text
// files documentation ships beside its pages).

#include <string_view>

namespace quire {

// The kind of a path that matches no extension: no Content-type line.
inline constexpr int UnknownContentKind = 60;
// The kind of the original ".js" row, the one kind an added row may replace.
inline constexpr int JavaScriptContentKind = 19;
// Kinds 1..20 come from the original rows, 21..LastContentKind from the added ones.
inline constexpr int LastContentKind = 43;

// The original rows decide first: every text is searched anywhere in the
// lowered path, in table order, and the last match decides. The added rows,
// searched the same way among themselves, decide only where the original
// rows found nothing, and ".json" also where they found only JavaScript.
int ContentKindOf(std::string_view loweredPath);

// The Content-type line of a kind, with its "\n"; empty for kind 60.
std::string_view ContentTypeLine(int contentKind);

// Only pages and plain text forbid caching.
bool SendsCacheControl(int contentKind);

}
