#include "ResponseComposition.h"

#include <array>

namespace quire {

namespace {

struct ExtensionRow {
    std::string_view Text;
    int ContentKind;
};

// Searched in this order; a later match replaces an earlier one.
constexpr std::array<ExtensionRow, 27> ExtensionTable = { {
    { ".html", 1 }, { ".htm", 1 },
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

// Indexed by kind; kind 0 is never produced.
constexpr std::array<std::string_view, 21> ContentTypeLines = {
    "",
    "Content-type: text/html\n",
    "Content-type: text/plain\n",
    "Content-type: application/msword\n",
    "Content-type: image/jpeg\n",
    "Content-type: image/gif\n",
    "Content-type: image/x-ms-bmp\n",
    "Content-type: image/x-png\n",
    "Content-type: application/x-pdf\n",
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
};

constexpr std::string_view NotFoundText = "HTTP/1.1 404 Not Found\n"
                                          "Pragma: no-cache\n"
                                          "Cache-Control: no-cache, no-store\n"
                                          "Expires: -1\n"
                                          "Connection: close\n\n";

bool SendsCacheControl(int contentKind)
{
    return contentKind == 1 || contentKind == 2;
}

}

int ContentKindOf(std::string_view loweredPath)
{
    int kind = 0;
    for (const auto& row : ExtensionTable) {
        if (loweredPath.find(row.Text) != std::string_view::npos)
            kind = row.ContentKind;
    }
    return kind == 0 ? UnknownContentKind : kind;
}

std::string_view ContentTypeLine(int contentKind)
{
    if (contentKind < 1 || contentKind >= static_cast<int>(ContentTypeLines.size()))
        return {};
    return ContentTypeLines[static_cast<size_t>(contentKind)];
}

bool IsLargeEntry(int32_t size)
{
    return size > LargeEntryThreshold;
}

std::string EntryResponseHeaders(int contentKind, int32_t size)
{
    std::string headers = "HTTP/1.1 200 OK\n"
                          "Expires: -1\n"
                          "Pragma: no-cache\n";
    headers += ContentTypeLine(contentKind);
    if (SendsCacheControl(contentKind))
        headers += "Cache-Control: no-cache, no-store, must-revalidate\n";
    headers += "Content-Length: " + std::to_string(size) + "\n";
    headers += IsLargeEntry(size) ? "Connection: Keep-Alive\n\n" : "Connection: Close\n\n";
    return headers;
}

std::string_view NotFoundResponse()
{
    return NotFoundText;
}

}
