/*
 * Builds the not-found page as one HTML string: the URI is cut down to its path and query, decoded
 * for reading, then escaped for the markup.
 */
#include "NotFoundPage.h"

#include "GlibOwners.h"

#include <glib.h>

namespace quire {

namespace {

// The path as the reader wrote it: percent escapes decoded where that gives
// text, else left as they came.
std::string ShownPath(const std::string& uri)
{
    // Parsing keeps the escapes, so path and query are joined first and decoded once. A URI that
    // does not parse is shown whole.
    OwnedUri parsed(g_uri_parse(uri.c_str(), G_URI_FLAGS_ENCODED, nullptr));
    if (!parsed)
        return uri;
    std::string path = g_uri_get_path(parsed.Get());
    if (const char* query = g_uri_get_query(parsed.Get()))
        path += std::string("?") + query;
    // Turns /a%20b?x=1 into /a b?x=1; a broken escape such as %zz gives null and the text stays
    // encoded.
    OwnedText decoded(g_uri_unescape_string(path.c_str(), nullptr));
    if (decoded)
        path = decoded.Get();
    // Decoded escapes can yield bytes that are not UTF-8, the page's declared charset; those are
    // replaced.
    OwnedText valid(g_utf8_make_valid(path.c_str(), static_cast<gssize>(path.size())));
    return valid.Get();
}

// Has to run after decoding: a %3C is a less-than sign by then and must enter the page as text,
// not open a tag.
std::string EscapedForHtml(const std::string& text)
{
    OwnedText escaped(g_markup_escape_text(text.c_str(), static_cast<gssize>(text.size())));
    return escaped.Get();
}

}

const char* const NotFoundPageTitle = "Not in this book";

std::string NotFoundPageHtml(const std::string& uri)
{
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + std::string(NotFoundPageTitle)
        + "</title>\n<style>"
          "body{font-family:sans-serif;color:#202020;background:#ffffff;margin:3em}"
          "h1{font-size:1.6em}code{font-size:1.1em;word-break:break-all}"
          "button{font-size:1em;padding:0.4em 1.2em}"
          "</style></head>\n<body><h1>This page is not in this book</h1>\n<p>The book holds no page <code>"
        + EscapedForHtml(ShownPath(uri))
        + "</code>.</p>\n<p><button id=\"back\" onclick=\"history.back()\">Back</button></p>\n</body></html>\n";
}

}
