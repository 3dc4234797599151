// Which character set a page is written in, and its bytes read in it.

#include "PageText.h"
#include "Utf8.h"

#include "CodePage.h"
#include "GlibOwners.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <optional>

namespace quire::search {

namespace {

// How far into the page a <meta> declaration is looked for. Browsers look
// at the first kilobyte or so; pages with a long head still get theirs.
constexpr size_t CharsetScanLength = 8192;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Only A to Z change. Bytes from 0x80 up pass through as they are, so this can run on a page
// before its character set is known.
char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strips blanks and both kinds of quote from either end in whatever mix they come, so " 'UTF-8' "
// gives "utf-8". The result may be empty, which callers take as nothing declared.
std::string LowerTrimmed(std::string_view text)
{
    while (!text.empty() && (IsBlank(text.front()) || text.front() == '"' || text.front() == '\''))
        text.remove_prefix(1);
    while (!text.empty() && (IsBlank(text.back()) || text.back() == '"' || text.back() == '\''))
        text.remove_suffix(1);
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), LowerAscii);
    return out;
}

// Only the text is lowered, so the needle must already be in lower case. A start past the end is
// clamped to the end and finds nothing.
size_t FindIgnoringCase(std::string_view text, std::string_view lowerNeedle, size_t from)
{
    auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
        lowerNeedle.begin(), lowerNeedle.end(), [](char a, char b) { return LowerAscii(a) == b; });
    return found == text.end() ? std::string_view::npos : static_cast<size_t>(found - text.begin());
}

// Charset and HttpEquiv are kept lowered and trimmed, ready to compare. Content stays raw, since
// CharsetOfContentType trims what it cuts out. A missing attribute and an empty one look the same.
struct MetaAttributes {
    std::string Charset;
    std::string HttpEquiv;
    std::string Content;
};

// The attributes of the tag whose name ends at `at`.
MetaAttributes ReadMetaAttributes(std::string_view html, size_t at)
{
    MetaAttributes meta;
    while (at < html.size() && html[at] != '>') {
        if (IsBlank(html[at]) || html[at] == '/') {
            ++at;
            continue;
        }
        size_t nameStart = at;
        while (at < html.size() && !IsBlank(html[at]) && html[at] != '=' && html[at] != '>' && html[at] != '/')
            ++at;
        std::string name = LowerTrimmed(html.substr(nameStart, at - nameStart));
        while (at < html.size() && IsBlank(html[at]))
            ++at;
        std::string_view value;
        if (at < html.size() && html[at] == '=') {
            ++at;
            while (at < html.size() && IsBlank(html[at]))
                ++at;
            if (at < html.size() && (html[at] == '"' || html[at] == '\'')) {
                // A '>' inside quotes belongs to the value and does not end the tag. A quote left
                // open takes the rest of the text, and the min below keeps the position from
                // passing the end.
                size_t close = html.find(html[at], at + 1);
                size_t end = close == std::string_view::npos ? html.size() : close;
                value = html.substr(at + 1, end - at - 1);
                at = std::min(html.size(), end + 1);
            } else {
                size_t valueStart = at;
                // A slash does not end an unquoted value, so content=text/html stays whole.
                while (at < html.size() && !IsBlank(html[at]) && html[at] != '>')
                    ++at;
                value = html.substr(valueStart, at - valueStart);
            }
        } else if (name.empty()) {
            ++at;
        }
        if (name == "charset")
            meta.Charset = LowerTrimmed(value);
        else if (name == "http-equiv")
            meta.HttpEquiv = LowerTrimmed(value);
        else if (name == "content")
            meta.Content = std::string(value);
    }
    return meta;
}

// "text/html; charset=iso-8859-2" gives "iso-8859-2".
std::string CharsetOfContentType(std::string_view content)
{
    size_t at = FindIgnoringCase(content, "charset", 0);
    if (at == std::string_view::npos)
        return "";
    at += 7;
    while (at < content.size() && IsBlank(content[at]))
        ++at;
    if (at >= content.size() || content[at] != '=')
        return "";
    ++at;
    size_t end = at;
    // The first character may be a blank, so "charset= utf-8" still gives "utf-8" once trimmed. In
    // "text/html; charset=iso-8859-2" the word is found at 11, the '=' at 18, and the name runs
    // from 19 to 29.
    while (end < content.size() && content[end] != ';' && (end == at || !IsBlank(content[end])))
        ++end;
    return LowerTrimmed(content.substr(at, end - at));
}

// The first <meta> that names a set wins, and within one tag the charset attribute goes before
// content. Content counts only beside http-equiv="content-type", so a description that mentions a
// charset is passed over.
std::string DeclaredCharset(std::string_view head)
{
    for (size_t at = FindIgnoringCase(head, "<meta", 0); at != std::string_view::npos;
         at = FindIgnoringCase(head, "<meta", at + 5)) {
        size_t nameEnd = at + 5;
        // Keeps out longer names such as "<metadata".
        if (nameEnd < head.size() && !IsBlank(head[nameEnd]) && head[nameEnd] != '/')
            continue;
        MetaAttributes meta = ReadMetaAttributes(head, nameEnd);
        if (!meta.Charset.empty())
            return meta.Charset;
        if (meta.HttpEquiv == "content-type") {
            std::string charset = CharsetOfContentType(meta.Content);
            if (!charset.empty())
                return charset;
        }
    }
    return "";
}

// Names browsers read as Windows-1252 or as UTF-8 whatever they say.
bool MeansWindows1252(const std::string& name)
{
    static constexpr std::array<std::string_view, 14> names = { "windows-1252", "cp1252", "x-cp1252",
        "iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "l1", "us-ascii", "ascii", "ansi_x3.4-1968",
        "iso-ir-100", "cp819", "ibm819" };
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool MeansUtf8(const std::string& name)
{
    // A page that declares UTF-16 in a <meta> cannot be UTF-16 (the meta
    // was read as ASCII), so browsers read it as UTF-8.
    return name == "utf-8" || name == "utf8" || name == "unicode-1-1-utf-8" || name.rfind("utf-16", 0) == 0;
}

std::string ValidUtf8(std::string_view bytes)
{
    // GLib's check also fails on a zero byte when given a length, so valid UTF-8 holding zeros
    // takes the slower path below.
    if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr))
        return std::string(bytes);
    // A zero byte is no text a reader sees, and it would end GLib's copy.
    std::string withoutZeros(bytes);
    std::replace(withoutZeros.begin(), withoutZeros.end(), '\0', ' ');
    // Bytes that are not UTF-8 become U+FFFD here, which IsTextPage counts to tell text from other
    // data.
    return OwnedText(g_utf8_make_valid(withoutZeros.data(), static_cast<gssize>(withoutZeros.size()))).String();
}

// Converts through iconv, a U+FFFD for each byte it cannot read; nothing
// when iconv does not know the set.
std::optional<std::string> ConvertedToUtf8(std::string_view bytes, const std::string& charset)
{
    GIConv converter = g_iconv_open("UTF-8", charset.c_str());
    // The failure value is -1, not null.
    if (converter == reinterpret_cast<GIConv>(-1))
        return std::nullopt;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    std::array<char, 16384> chunk {};
    gchar* in = const_cast<gchar*>(bytes.data());
    gsize inLeft = bytes.size();
    while (inLeft > 0) {
        gchar* to = chunk.data();
        gsize toLeft = chunk.size();
        gsize result = g_iconv(converter, &in, &inLeft, &to, &toLeft);
        // What was converted before an error is kept, so this comes before the result is looked
        // at.
        out.append(chunk.data(), chunk.size() - toLeft);
        if (result != static_cast<gsize>(-1))
            continue;
        // The chunk is full: the next round goes on from where the input stopped, with the chunk
        // empty again.
        if (errno == E2BIG)
            continue;
        // A byte that starts nothing, or a sequence cut off by the end.
        AppendUtf8(out, 0xFFFD);
        // Skipping one byte makes each failed round shorten the input, so the loop ends.
        ++in;
        --inLeft;
        // Puts the converter back in its starting state, which matters for sets with shift
        // sequences such as ISO-2022-JP.
        g_iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    g_iconv_close(converter);
    // A zero character comes through iconv as a zero byte, which ValidUtf8 turns into a blank.
    return ValidUtf8(out);
}

}

// A byte order mark outranks any declaration, and a page with neither is Windows-1252. Other
// declared names are returned unchecked, so iconv may not know them.
std::string PageCharset(std::string_view pageBytes)
{
    if (pageBytes.substr(0, 3) == "\xEF\xBB\xBF")
        return "utf-8";
    if (pageBytes.substr(0, 2) == "\xFF\xFE")
        return "utf-16le";
    if (pageBytes.substr(0, 2) == "\xFE\xFF")
        return "utf-16be";
    std::string declared = DeclaredCharset(pageBytes.substr(0, CharsetScanLength));
    if (declared.empty() || MeansWindows1252(declared))
        return "windows-1252";
    if (MeansUtf8(declared))
        return "utf-8";
    return declared;
}

std::string PageBytesAsUtf8(std::string_view pageBytes)
{
    std::string charset = PageCharset(pageBytes);
    if (charset == "utf-8")
        return ValidUtf8(pageBytes.substr(pageBytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0));
    if (charset == "windows-1252")
        return Windows1252ToUtf8(pageBytes);
    std::string_view body = pageBytes;
    // Only a byte order mark leads to these two names, as a declared "utf-16..." was turned into
    // "utf-8", so the two bytes dropped are the mark.
    if (charset == "utf-16le" || charset == "utf-16be")
        body.remove_prefix(2);
    if (auto converted = ConvertedToUtf8(body, charset))
        return *converted;
    // Reached only when iconv does not know the declared set; bad bytes in a known one became
    // U+FFFD instead.
    return Windows1252ToUtf8(pageBytes);
}

}
