// HTML character references: the named ones of HTML 4 (the ones pages
// written by hand use) and every numeric one.

#include "PageText.h"
#include "Utf8.h"

#include <array>
#include <unordered_map>

namespace quire::search {

namespace {

// U+00A0 to U+00FF in order; these may also stand without their semicolon.
constexpr std::array<std::string_view, 96> Latin1Names = {
    "nbsp", "iexcl", "cent", "pound", "curren", "yen", "brvbar", "sect", "uml", "copy", "ordf", "laquo", "not",
    "shy", "reg", "macr", "deg", "plusmn", "sup2", "sup3", "acute", "micro", "para", "middot", "cedil", "sup1",
    "ordm", "raquo", "frac14", "frac12", "frac34", "iquest", "Agrave", "Aacute", "Acirc", "Atilde", "Auml",
    "Aring", "AElig", "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml", "Igrave", "Iacute", "Icirc", "Iuml", "ETH",
    "Ntilde", "Ograve", "Oacute", "Ocirc", "Otilde", "Ouml", "times", "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml", "Yacute", "THORN", "szlig", "agrave", "aacute", "acirc", "atilde", "auml", "aring", "aelig", "ccedil",
    "egrave", "eacute", "ecirc", "euml", "igrave", "iacute", "icirc", "iuml", "eth", "ntilde", "ograve", "oacute",
    "ocirc", "otilde", "ouml", "divide", "oslash", "ugrave", "uacute", "ucirc", "uuml", "yacute", "thorn", "yuml",
};

// Greek capitals from U+0391 and small letters from U+03B1; empty names
// are the unassigned U+03A2 and the final sigma's place among the capitals.
constexpr std::array<std::string_view, 25> GreekNames = {
    "alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa", "lambda", "mu", "nu",
    "xi", "omicron", "pi", "rho", "", "sigma", "tau", "upsilon", "phi", "chi", "psi", "omega",
};

struct NamedReference {
    std::string_view Name;
    char32_t CodePoint;
};

// Names whose code points follow no run, so each carries its own number. Case counts: "dagger" is
// 8224 and "Dagger" 8225. "sigmaf", 962 or U+03C2, fills the gap the small Greek letters leave.
constexpr NamedReference OtherNames[] = {
    { "quot", 34 }, { "amp", 38 }, { "apos", 39 }, { "lt", 60 }, { "gt", 62 }, { "QUOT", 34 }, { "AMP", 38 },
    { "LT", 60 }, { "GT", 62 }, { "COPY", 0xA9 }, { "REG", 0xAE }, { "OElig", 338 }, { "oelig", 339 },
    { "Scaron", 352 }, { "scaron", 353 }, { "Yuml", 376 }, { "fnof", 402 }, { "circ", 710 }, { "tilde", 732 },
    { "sigmaf", 962 }, { "thetasym", 977 }, { "upsih", 978 }, { "piv", 982 }, { "ensp", 8194 }, { "emsp", 8195 },
    { "thinsp", 8201 }, { "zwnj", 8204 }, { "zwj", 8205 }, { "lrm", 8206 }, { "rlm", 8207 }, { "ndash", 8211 },
    { "mdash", 8212 }, { "lsquo", 8216 }, { "rsquo", 8217 }, { "sbquo", 8218 }, { "ldquo", 8220 },
    { "rdquo", 8221 }, { "bdquo", 8222 }, { "dagger", 8224 }, { "Dagger", 8225 }, { "bull", 8226 },
    { "hellip", 8230 }, { "permil", 8240 }, { "prime", 8242 }, { "Prime", 8243 }, { "lsaquo", 8249 },
    { "rsaquo", 8250 }, { "oline", 8254 }, { "frasl", 8260 }, { "euro", 8364 }, { "image", 8465 },
    { "weierp", 8472 }, { "real", 8476 }, { "trade", 8482 }, { "alefsym", 8501 }, { "larr", 8592 },
    { "uarr", 8593 }, { "rarr", 8594 }, { "darr", 8595 }, { "harr", 8596 }, { "crarr", 8629 }, { "lArr", 8656 },
    { "uArr", 8657 }, { "rArr", 8658 }, { "dArr", 8659 }, { "hArr", 8660 }, { "forall", 8704 }, { "part", 8706 },
    { "exist", 8707 }, { "empty", 8709 }, { "nabla", 8711 }, { "isin", 8712 }, { "notin", 8713 }, { "ni", 8715 },
    { "prod", 8719 }, { "sum", 8721 }, { "minus", 8722 }, { "lowast", 8727 }, { "radic", 8730 }, { "prop", 8733 },
    { "infin", 8734 }, { "ang", 8736 }, { "and", 8743 }, { "or", 8744 }, { "cap", 8745 }, { "cup", 8746 },
    { "int", 8747 }, { "there4", 8756 }, { "sim", 8764 }, { "cong", 8773 }, { "asymp", 8776 }, { "ne", 8800 },
    { "equiv", 8801 }, { "le", 8804 }, { "ge", 8805 }, { "sub", 8834 }, { "sup", 8835 }, { "nsub", 8836 },
    { "sube", 8838 }, { "supe", 8839 }, { "oplus", 8853 }, { "otimes", 8855 }, { "perp", 8869 }, { "sdot", 8901 },
    { "lceil", 8968 }, { "rceil", 8969 }, { "lfloor", 8970 }, { "rfloor", 8971 }, { "lang", 9001 },
    { "rang", 9002 }, { "loz", 9674 }, { "spades", 9824 }, { "clubs", 9827 }, { "hearts", 9829 },
    { "diams", 9830 },
};

// The keys are views and own nothing, so each must point at a literal or at another string that
// lives as long as the table.
struct NameTable {
    std::unordered_map<std::string_view, char32_t> WithSemicolon;
    // The older names a browser also takes without their semicolon.
    std::unordered_map<std::string_view, char32_t> Bare;
};

// Built on the first call and only read after that. Initialization of a local static runs once,
// even when threads meet here.
const NameTable& Names()
{
    static const NameTable table = [] {
        NameTable made;
        // The capitals' names, kept for as long as the table views them.
        static std::array<std::string, GreekNames.size()> capitals;
        // A name's place gives its code point: "copy" stands at 9, so it is 0xA0 + 9 = U+00A9.
        // Adding or dropping a name in the middle would shift all that follow.
        for (size_t i = 0; i < Latin1Names.size(); ++i) {
            made.WithSemicolon.emplace(Latin1Names[i], static_cast<char32_t>(0xA0 + i));
            made.Bare.emplace(Latin1Names[i], static_cast<char32_t>(0xA0 + i));
        }
        for (size_t i = 0; i < GreekNames.size(); ++i) {
            // The empty name holds place 17 so that "sigma" at 18 lands on U+03A3 and U+03C3. It
            // must not become a key itself.
            if (GreekNames[i].empty())
                continue;
            // Changed in place, because the map's key will view this very string. It must have its
            // final letters before the emplace below, as the key is hashed then.
            std::string& capital = capitals[i];
            capital = std::string(GreekNames[i]);
            capital[0] = static_cast<char>(capital[0] - 'a' + 'A');
            made.WithSemicolon.emplace(capital, static_cast<char32_t>(0x391 + i));
            made.WithSemicolon.emplace(GreekNames[i], static_cast<char32_t>(0x3B1 + i));
        }
        for (const auto& [name, codePoint] : OtherNames)
            made.WithSemicolon.emplace(name, codePoint);
        // Taken from the finished map, so this has to come after OtherNames is in; at() throws for
        // a name that is not there. Lowercase "copy" and "reg" are already in Bare from the
        // Latin-1 names.
        for (std::string_view bare : { "quot", "amp", "lt", "gt", "QUOT", "AMP", "LT", "GT", "COPY", "REG" })
            made.Bare.emplace(bare, made.WithSemicolon.at(bare));
        return made;
    }();
    return table;
}

// Plain ranges rather than isalnum, so neither the locale nor a byte of a multi-byte UTF-8
// character can count as part of a name.
bool IsAsciiAlphanumeric(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The digit's value, or -1 for a character that ends the number. Letters count only in
// hexadecimal.
int DigitValue(char c, bool hexadecimal)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// What a browser makes of a numeric reference: the C1 controls as
// Windows-1252 reads them, anything that is no character as U+FFFD.
char32_t NumericCodePoint(uint32_t value)
{
    // Indexed by value - 0x80: 147 is 0x93, place 19, the opening quote U+201C. The five bytes
    // Windows-1252 leaves unassigned, such as 0x81, stand for themselves.
    static constexpr char32_t C1AsWindows1252[32] = {
        0x20AC, 0x81, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
        0x8D, 0x017D, 0x8F, 0x90, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161,
        0x203A, 0x0153, 0x9D, 0x017E, 0x0178,
    };
    if (value >= 0x80 && value <= 0x9F)
        return C1AsWindows1252[value - 0x80];
    // Surrogates are halves of UTF-16 pairs and have no valid UTF-8 form.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0xFFFD;
    return value;
}

// Appends the character and returns how many bytes of text it took, or 0 with out untouched when
// no digit follows. "&#x41;" appends "A" and returns 6.
size_t DecodeNumeric(std::string_view text, std::string& out)
{
    // text starts with "&#".
    size_t at = 2;
    bool hexadecimal = at < text.size() && (text[at] == 'x' || text[at] == 'X');
    if (hexadecimal)
        ++at;
    size_t digitsStart = at;
    uint32_t value = 0;
    bool tooLarge = false;
    while (at < text.size()) {
        int digit = DigitValue(text[at], hexadecimal);
        if (digit < 0)
            break;
        // Once past the last code point the value stops growing, so a long run of digits cannot
        // wrap round to a valid character. The largest step, 0x10FFFF * 16 + 15, still fits 32
        // bits. Further digits are still consumed, so they do not show up as text.
        if (value > 0x10FFFF)
            tooLarge = true;
        else
            value = value * (hexadecimal ? 16u : 10u) + static_cast<uint32_t>(digit);
        ++at;
    }
    // "&#;" and "&#x" end here.
    if (at == digitsStart)
        return 0;
    // The semicolon is optional, but is consumed when present.
    if (at < text.size() && text[at] == ';')
        ++at;
    AppendUtf8(out, NumericCodePoint(tooLarge ? 0x110000 : value));
    return at;
}

}

// Decodes the reference at the very start of text, which may run on past it. Returns the bytes
// consumed, ampersand included, or 0 with out untouched when none stands there.
size_t DecodeCharacterReference(std::string_view text, std::string& out)
{
    if (text.size() < 2 || text[0] != '&')
        return 0;
    if (text[1] == '#')
        return DecodeNumeric(text, out);
    size_t end = 1;
    // No name is longer than eight letters; a longer run is no reference.
    while (end < text.size() && end <= 9 && IsAsciiAlphanumeric(text[end]))
        ++end;
    std::string_view name = text.substr(1, end - 1);
    if (name.empty())
        return 0;
    const NameTable& names = Names();
    // The whole name goes first, or "&notin;" would be read as the bare "not" followed by "in;".
    // An unknown name with a semicolon still falls through to the bare names.
    if (end < text.size() && text[end] == ';') {
        if (auto found = names.WithSemicolon.find(name); found != names.WithSemicolon.end()) {
            AppendUtf8(out, found->second);
            return end + 1;
        }
    }
    // "&copy2024" reads as "©2024": the longest old name that starts the run.
    for (size_t length = name.size(); length >= 2; --length) {
        // For "copy2024" the lengths 8 to 5 miss and 4 finds "copy", so 5 bytes are consumed and
        // "2024" stays text. The search stops at 2, the length of the shortest bare names, "lt"
        // and "gt".
        if (auto found = names.Bare.find(name.substr(0, length)); found != names.Bare.end()) {
            AppendUtf8(out, found->second);
            return 1 + length;
        }
    }
    // Also reached by names that need their semicolon and lack it, such as "&mdash".
    return 0;
}

}
