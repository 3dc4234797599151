#include "BookOptionsFile.h"

#include "BookWriter.h"
#include "SourceWalk.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace quire {

namespace {

constexpr const char* BookGroup = "book";

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

std::string TakeError(GError* error)
{
    std::string text = error ? error->message : "unknown error";
    if (error)
        g_error_free(error);
    return text;
}

std::vector<std::string> TakeStrings(gchar** strings)
{
    std::vector<std::string> out;
    for (gchar** at = strings; at && *at; ++at)
        out.emplace_back(*at);
    g_strfreev(strings);
    return out;
}

}

const std::vector<std::string>& BookOptionsKeys()
{
    static const std::vector<std::string> Keys = { "title", "start-page", "width", "height", "top", "left", "icon",
        "logo", "splash", "print", "escape", "seed", "format" };
    return Keys;
}

std::optional<BookOptionsFile> ReadBookOptionsFile(const std::string& sourceDir)
{
    BookOptionsFile book;
    book.Path = sourceDir + "/" + BookOptionsFileName;
    struct stat info { };
    if (::lstat(book.Path.c_str(), &info) != 0)
        return std::nullopt;
    if (!S_ISREG(info.st_mode))
        throw PackError(book.Path + " is not a regular file");

    std::unique_ptr<GKeyFile, KeyFileDeleter> file(g_key_file_new());
    GError* error = nullptr;
    if (!g_key_file_load_from_file(file.get(), book.Path.c_str(), G_KEY_FILE_NONE, &error))
        throw PackError("cannot read " + book.Path + ": " + TakeError(error));
    for (const std::string& group : TakeStrings(g_key_file_get_groups(file.get(), nullptr))) {
        if (group != BookGroup)
            throw PackError(book.Path + ": the group [" + group + "] means nothing to quire; the options go in [book]");
    }
    if (!g_key_file_has_group(file.get(), BookGroup))
        return book;
    const auto& known = BookOptionsKeys();
    for (const std::string& key : TakeStrings(g_key_file_get_keys(file.get(), BookGroup, nullptr, nullptr))) {
        if (std::find(known.begin(), known.end(), key) == known.end())
            throw PackError(book.Path + ": [book] has no key " + key + " (it knows title, start-page, width, height, top, "
                                        "left, icon, logo, splash, print, escape, seed, format)");
        gchar* value = g_key_file_get_string(file.get(), BookGroup, key.c_str(), &error);
        if (!value)
            throw PackError(book.Path + ": " + key + ": " + TakeError(error));
        book.Values[key] = value;
        g_free(value);
    }
    return book;
}

}
