/*
 * Turns a path into a Content-type line in two steps: its last extension picks a small integer
 * kind, and the kind indexes a table of ready header lines. The number in a row is therefore a
 * position in ContentTypeLines, so a line inserted or moved there shifts the type of each kind
 * after it. All tables are compile-time constants and the functions keep no state.
 */
#include "ContentKinds.h"

#include <array>

namespace quire {

namespace {

// Text holds the leading dot and lower case letters, because it is compared byte for byte.
// ContentKind must not be 0, which ExactMatch gives back for "no row".
struct ExtensionRow {
    std::string_view Text;
    int ContentKind;
};

// The original rows. Their order, texts and types stay as books expect them,
// except ".pdf", which now has its registered type so the engine shows it.
constexpr std::array<ExtensionRow, 27> OriginalRows = { {
    { ".html", PageContentKind }, { ".htm", PageContentKind },
    { ".txt", 2 }, { ".nfo", 2 },
    { ".doc", 3 },
    { ".jpg", 4 }, { ".jpeg", 4 },
    { ".gif", 5 },
    { ".bmp", 6 },
    { ".png", 7 },
    { ".pdf", 8 },
    { ".mov", 9 }, { ".qt", 9 },
    { ".ra", 10 }, { ".rm", 10 },
    { ".wav", 11 },
    { ".mp3", 12 },
    { ".avi", 13 },
    { ".mpe", 14 }, { ".mpg", 14 }, { ".mpeg", 14 },
    { ".asf", 15 },
    { ".wmv", 16 },
    { ".wma", 17 },
    { ".css", 18 },
    { ".js", 19 },
    { ".ppt", 20 },
} };

// The added rows: extensions the original rows do not name.
constexpr std::array<ExtensionRow, 28> AddedRows = { {
    { ".svg", 21 },
    { ".webp", 22 },
    { ".ico", 23 },
    { ".mjs", 24 },
    { ".json", 25 },
    { ".xml", 26 },
    { ".woff", 27 }, { ".woff2", 28 },
    { ".ttf", 29 }, { ".otf", 30 },
    { ".mp4", 31 }, { ".m4v", 31 },
    { ".m4a", 32 },
    { ".webm", 33 },
    { ".ogg", 34 }, { ".oga", 34 },
    { ".ogv", 35 },
    { ".opus", 34 },
    { ".flac", 36 },
    { ".wasm", 37 },
    { ".vtt", 38 },
    // Text an author ships beside the pages, shown as text rather than offered for download.
    { ".md", 39 }, { ".markdown", 39 },
    { ".py", 40 },
    { ".csv", 41 },
    { ".yaml", 42 }, { ".yml", 42 },
    { ".gz", 43 },
} };

// Indexed by kind; kind 0 is never produced.
constexpr std::array<std::string_view, LastContentKind + 1> ContentTypeLines = {
    "",
    "Content-type: text/html\n",
    "Content-type: text/plain\n",
    "Content-type: application/msword\n",
    "Content-type: image/jpeg\n",
    "Content-type: image/gif\n",
    "Content-type: image/x-ms-bmp\n",
    "Content-type: image/x-png\n",
    "Content-type: application/pdf\n",
    "Content-type: video/quicktime\n",
    "Content-type: application/x-pn-realaudio\n",
    "Content-type: audio/x-wav\n",
    "Content-type: audio/x-mpeg-3\n",
    "Content-type: video/x-msvideo\n",
    "Content-type: video/mpeg\n",
    "Content-type: video/x-ms-asf\n",
    "Content-type: video/x-ms-wmv\n",
    "Content-type: audio/x-ms-wma\n",
    "Content-type: text/css\n",
    "Content-type: text/javascript\n",
    "Content-type: application/ms-powerpoint\n",
    // The added rows' kinds.
    "Content-type: image/svg+xml\n",
    "Content-type: image/webp\n",
    "Content-type: image/x-icon\n",
    "Content-type: text/javascript\n",
    "Content-type: application/json\n",
    "Content-type: application/xml\n",
    "Content-type: font/woff\n",
    "Content-type: font/woff2\n",
    "Content-type: font/ttf\n",
    "Content-type: font/otf\n",
    "Content-type: video/mp4\n",
    "Content-type: audio/mp4\n",
    "Content-type: video/webm\n",
    "Content-type: audio/ogg\n",
    "Content-type: video/ogg\n",
    "Content-type: audio/flac\n",
    "Content-type: application/wasm\n",
    "Content-type: text/vtt\n",
    "Content-type: text/markdown; charset=utf-8\n",
    "Content-type: text/x-python; charset=utf-8\n",
    "Content-type: text/csv; charset=utf-8\n",
    "Content-type: text/yaml; charset=utf-8\n",
    "Content-type: application/gzip\n",
};

// A template because the two tables differ in length. The whole extension must be equal, so ".htm"
// does not match ".html"; a linear scan is enough for so few rows.
template <size_t Count>
int ExactMatch(const std::array<ExtensionRow, Count>& rows, std::string_view extension)
{
    for (const auto& row : rows) {
        if (extension == row.Text)
            return row.ContentKind;
    }
    return 0;
}

}

// The caller lowers the path first: ".HTML" would match no row and come out as 60. For
// "sources.tar.gz" only ".gz" is looked up, which misses the original rows and gives 43 from the
// added ones.
int ContentKindOf(std::string_view loweredPath)
{
    std::string_view extension = LastExtension(loweredPath);
    if (extension.empty())
        return UnknownContentKind;
    // A nonzero kind ends the search here, so an added row repeating an original extension would
    // have no effect.
    if (int original = ExactMatch(OriginalRows, extension))
        return original;
    if (int added = ExactMatch(AddedRows, extension))
        return added;
    return UnknownContentKind;
}

std::string_view ContentTypeLine(int contentKind)
{
    // The table has 44 lines, so 1 to 43 pass, while 0, negative kinds and UnknownContentKind (60)
    // give an empty view. The size is cast to int to keep the comparison signed.
    if (contentKind < 1 || contentKind >= static_cast<int>(ContentTypeLines.size()))
        return {};
    // The view points at a string literal, so it stays valid after the call.
    return ContentTypeLines[static_cast<size_t>(contentKind)];
}

bool SendsCacheControl(int contentKind)
{
    // Kind 2 covers ".txt" and ".nfo" only; other text types, such as ".css" (18) or ".md" (39),
    // give false.
    return contentKind == 1 || contentKind == 2;
}

}
