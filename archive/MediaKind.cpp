/*
 * Finds a media kind by comparing a whole extension with the rows of one constant table; a link is
 * first cut down to its path.
 */
#include "MediaKind.h"

#include "EntryKinds.h"

#include <array>

namespace quire {

struct MediaKindTable {
    static constexpr std::array<MediaKind, 9> Kinds { {
        { 1, ".wav" },
        { 2, ".mp3" },
        { 3, ".avi" },
        { 6, ".mpeg" },
        { 4, ".mpe" },
        { 5, ".mpg" },
        { 7, ".asf" },
        { 8, ".wmv" },
        { 9, ".wma" },
    } };
};

std::optional<MediaKind> MediaKind::OfLink(std::string_view url)
{
    // The server looks a path up without its query string; the fragment never reaches it.
    std::string_view path = url.substr(0, url.find_first_of("?#"));
    // "/a/b.mp3?x=.wav" is cut to "/a/b.mp3" and gives ".mp3"; a path without an extension gives
    // an empty text, which equals no row.
    return OfExtension(LastExtension(path));
}

std::optional<MediaKind> MediaKind::OfExtension(std::string_view extension)
{
    for (const MediaKind& kind : MediaKindTable::Kinds) {
        if (extension == kind.Extension())
            return kind;
    }
    return std::nullopt;
}

std::span<const MediaKind> MediaKind::All()
{
    return MediaKindTable::Kinds;
}

}
