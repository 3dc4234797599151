/*
 * Converts between single-byte Windows-1252 text and UTF-8, and folds case by that code page. Both
 * directions pass through a code point: a byte is widened by table and then encoded, while UTF-8
 * is decoded, checked and looked up backwards in the same table. Comparison and lower-casing share
 * one byte fold, so two texts compare equal exactly when their lower-cased forms do. No state is
 * kept between calls.
 */
#include "CodePage.h"

#include <array>
#include <cstdint>

namespace quire {

namespace {

// Code points of bytes 0x80..0x9F; 0 marks the five bytes Windows-1252 leaves undefined.
constexpr std::array<char32_t, 32> HighControlBlock = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0,
    0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178,
};

char32_t CodePointOf(unsigned char byte)
{
    if (byte >= 0x80 && byte <= 0x9F) {
        char32_t mapped = HighControlBlock[byte - 0x80];
        // An undefined byte keeps its own value as code point, so this direction has no failing
        // input: 0x81 becomes U+0081.
        return mapped != 0 ? mapped : byte;
    }
    return byte;
}

std::optional<unsigned char> ByteOf(char32_t codePoint)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<unsigned char>(codePoint);
    for (unsigned i = 0; i < HighControlBlock.size(); ++i) {
        if (HighControlBlock[i] == codePoint && codePoint != 0)
            return static_cast<unsigned char>(0x80 + i);
    }
    return std::nullopt;
}

// Three bytes are enough because the largest code point in the table is 0x2122. The euro sign,
// 0x20AC, comes out as E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}

unsigned char LowerCaseByte(unsigned char byte)
{
    if (byte >= 'A' && byte <= 'Z')
        return static_cast<unsigned char>(byte + 0x20);
    // 0xD7 is the multiplication sign, and adding 0x20 would turn it into the division sign, 0xF7.
    // The range stops at 0xDE because 0xDF, sharp s, is already lower case.
    if (byte >= 0xC0 && byte <= 0xDE && byte != 0xD7)
        return static_cast<unsigned char>(byte + 0x20);
    // These capitals lie outside the ranges above and their lower-case forms are not 0x20 away, so
    // each pair is spelled out.
    switch (byte) {
    case 0x8A: return 0x9A; // S caron
    case 0x8C: return 0x9C; // OE
    case 0x8E: return 0x9E; // Z caron
    case 0x9F: return 0xFF; // Y diaeresis
    default: return byte;
    }
}

std::string LowerCaseSingleByte(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = static_cast<char>(LowerCaseByte(static_cast<unsigned char>(c)));
    return lowered;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    // The fold maps one byte to one byte, so texts of different lengths cannot match.
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (LowerCaseByte(static_cast<unsigned char>(a[i])) != LowerCaseByte(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::string Windows1252ToUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        AppendUtf8(out, CodePointOf(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> Utf8ToWindows1252(std::string_view text)
{
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        char32_t cp = 0;
        size_t length = 0;
        if (lead < 0x80) {
            cp = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            cp = lead & 0x1F;
            length = 2;
        } else if ((lead & 0xF0) == 0xE0) {
            cp = lead & 0x0F;
            length = 3;
        } else if ((lead & 0xF8) == 0xF0) {
            cp = lead & 0x07;
            length = 4;
        } else {
            // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot begin a character.
            return std::nullopt;
        }
        // Checked before the loop below, which reads length - 1 bytes past the lead.
        if (i + length > text.size())
            return std::nullopt;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Indexed by length. C0 AF decodes to 0x2F, which is below 0x80 and so is refused as a
        // two-byte form.
        constexpr char32_t SmallestOfLength[] = { 0, 0, 0x80, 0x800, 0x10000 };
        if (cp < SmallestOfLength[length])
            return std::nullopt; // an overlong form is not text
        auto byte = ByteOf(cp);
        // One character without a byte fails the whole text; no partial result is returned.
        if (!byte)
            return std::nullopt;
        out += static_cast<char>(*byte);
        i += length;
    }
    return out;
}

}
