/*
 * Turns the key file at the top of a source folder into a map of strings, through GLib. The load
 * comes first, then the group check, then each key is matched against the one list of known names
 * before its value is fetched. The first thing that does not fit throws PackError, so a caller
 * never gets a half-read book. Values are not interpreted here.
 */
#include "BookOptionsFile.h"

#include "BookWriter.h"
#include "GlibOwners.h"
#include "SourceWalk.h"

#include <glib.h>

#include <algorithm>
#include <sys/stat.h>

namespace quire {

namespace {

constexpr const char* BookGroup = "book";

std::string MessageOf(const OwnedError& error)
{
    return error ? error.Message() : "unknown error";
}

std::vector<std::string> TakeStrings(OwnedStrv strings)
{
    std::vector<std::string> out;
    // A null array gives an empty vector.
    for (gchar** at = strings.Get(); at && *at; ++at)
        out.emplace_back(*at);
    return out;
}

}

const std::vector<std::string>& BookOptionsKeys()
{
    // The error text for an unknown key spells out these names too, so change both together.
    static const std::vector<std::string> Keys = { "title", "start-page", "width", "height", "top", "left", "icon",
        "logo", "splash", "print", "escape", "seed", "format" };
    return Keys;
}

std::optional<BookOptionsFile> ReadBookOptionsFile(const std::string& sourceDir)
{
    BookOptionsFile book;
    book.Path = sourceDir + "/" + BookOptionsFileName;
    struct stat info { };
    // Any lstat failure counts as having no file. Links are not followed, so a symbolic link is
    // refused below even if it leads to a regular file.
    if (::lstat(book.Path.c_str(), &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.st_mode))
        throw PackError(book.Path + " is not a regular file");

    OwnedKeyFile file(g_key_file_new());
    OwnedError error;
    if (!g_key_file_load_from_file(file.Get(), book.Path.c_str(), G_KEY_FILE_NONE, error.Out()))
        throw PackError("cannot read " + book.Path + ": " + MessageOf(error));
    for (const std::string& group : TakeStrings(OwnedStrv(g_key_file_get_groups(file.Get(), nullptr)))) {
        // The match is exact: [Book] is refused as well.
        if (group != BookGroup)
            throw PackError(book.Path + ": the group [" + group + "] means nothing to quire; the options go in [book]");
    }
    // An empty file ends here, with Path set and no Values, unlike an absent one.
    if (!g_key_file_has_group(file.Get(), BookGroup))
        return book;
    const auto& known = BookOptionsKeys();
    for (const std::string& key : TakeStrings(OwnedStrv(g_key_file_get_keys(file.Get(), BookGroup, nullptr, nullptr)))) {
        if (std::find(known.begin(), known.end(), key) == known.end())
            throw PackError(book.Path + ": [book] has no key " + key + " (it knows title, start-page, width, height, top, "
                                        "left, icon, logo, splash, print, escape, seed, format)");
        // Null means GLib could not give the value as text, for instance because it is not UTF-8.
        OwnedText value(g_key_file_get_string(file.Get(), BookGroup, key.c_str(), error.Out()));
        if (!value)
            throw PackError(book.Path + ": " + key + ": " + MessageOf(error));
        book.Values[key] = value.Get();
    }
    return book;
}

}
