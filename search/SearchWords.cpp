/*
 * Turns words into the form they are compared in and cuts a query into such words. Pure ASCII
 * words are lowered directly; others go character by character through a generated table, and
 * WordFolder remembers those results. ParseQuery takes the terms the header's templates find,
 * gathers neighbours joined by a joiner into one run, and folds each run both whole and in parts.
 * The GLib helpers tell those templates which characters make a word and which belong to scripts
 * cut into pairs.
 */
#include "SearchWords.h"

#include "Utf8.h"

#include <glib.h>

#include <algorithm>
#include <array>
#include <cstdint>

namespace quire::search {

namespace {

#include "WordFoldingTable.inc"

// Appends the compared form of one character.
void AppendFolded(std::string& out, char32_t character)
{
    // The binary search needs FoldedCharacters in ascending order, with FoldedForms parallel to
    // it. A character without an entry is its own compared form.
    const auto* found = std::lower_bound(std::begin(FoldedCharacters), std::end(FoldedCharacters), character);
    if (found == std::end(FoldedCharacters) || *found != character) {
        AppendUtf8(out, character);
        return;
    }
    // A form packs an offset into FoldedText above the low eight bits and a byte count in them:
    // 0x1203 means 3 bytes from offset 18. A count of 0 drops the character.
    uint32_t form = FoldedForms[found - std::begin(FoldedCharacters)];
    out.append(FoldedText + (form >> 8), form & 0xFF);
}

bool IsAscii(std::string_view word)
{
    for (char c : word) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

}

// What the folding table holds, so an index folded with another table (made
// from another version of the Unicode data) is not taken for this one's.
uint64_t FoldingTableStamp()
{
    // An FNV-1a style hash over whole values, worked out once at the first call. Order counts, so
    // moved entries change the stamp too.
    static const uint64_t stamp = [] {
        uint64_t hash = 14695981039346656037ull;
        auto mix = [&](uint64_t value) {
            hash ^= value;
            hash *= 1099511628211ull;
        };
        for (uint32_t character : FoldedCharacters)
            mix(character);
        for (uint32_t form : FoldedForms)
            mix(form);
        for (char c : std::string_view(FoldedText, sizeof FoldedText - 1))
            mix(static_cast<unsigned char>(c));
        return hash;
    }();
    return stamp;
}

bool IsNonAsciiWordCharacter(std::string_view text, size_t at, size_t& length)
{
    const gchar* start = text.data() + at;
    const gchar* next = g_utf8_find_next_char(start, text.data() + text.size());
    // GLib gives null when the character is the last one of the text, so its length is then
    // whatever remains.
    length = next ? static_cast<size_t>(next - start) : text.size() - at;
    gunichar character = g_utf8_get_char_validated(start, static_cast<gssize>(length));
    // GLib's two error values, for invalid and for cut-off sequences. The length is already set,
    // so a scan can step past the bytes.
    if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2))
        return false;
    // Marks count, so an "e" followed by a combining accent stays inside one word.
    return g_unichar_isalnum(character) || g_unichar_ismark(character);
}

namespace detail {

char32_t CharacterAt(std::string_view text, size_t at, size_t& length)
{
    const gchar* start = text.data() + at;
    const gchar* next = g_utf8_find_next_char(start, text.data() + text.size());
    length = next ? static_cast<size_t>(next - start) : text.size() - at;
    // Nothing is validated here, so the text must be valid UTF-8 and `at` the start of a
    // character.
    return g_utf8_get_char(start);
}

bool IsMark(char32_t character)
{
    return g_unichar_ismark(character);
}

}

bool IsPairedScriptCharacter(char32_t character)
{
    switch (g_unichar_get_script(character)) {
    case G_UNICODE_SCRIPT_HAN:
    case G_UNICODE_SCRIPT_HIRAGANA:
    case G_UNICODE_SCRIPT_KATAKANA:
    case G_UNICODE_SCRIPT_HANGUL:
    case G_UNICODE_SCRIPT_THAI:
    case G_UNICODE_SCRIPT_LAO:
    case G_UNICODE_SCRIPT_KHMER:
    case G_UNICODE_SCRIPT_MYANMAR:
        return true;
    default:
        return false;
    }
}

std::string FoldWord(std::string_view word)
{
    if (IsAscii(word)) {
        std::string lowered(word);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lowered;
    }
    // Case folded, decomposed and without marks, from the Unicode data the
    // table was made of: "Ærø" and "aero", "Łukasz" and "lukasz" are one word.
    std::string out;
    out.reserve(word.size());
    const char* end = word.data() + word.size();
    for (const char* at = word.data(); at < end;) {
        gunichar character = g_utf8_get_char_validated(at, end - at);
        // Invalid bytes end the word: what was folded before them is kept, the rest is dropped.
        if (character == static_cast<gunichar>(-1) || character == static_cast<gunichar>(-2))
            break;
        if (character < 0x80) {
            out += static_cast<char>(character >= 'A' && character <= 'Z' ? character - 'A' + 'a' : character);
            ++at;
            continue;
        }
        AppendFolded(out, character);
        at = g_utf8_next_char(at);
    }
    return out;
}

std::string_view WordFolder::Fold(std::string_view word)
{
    if (IsAscii(word)) {
        m_ascii.assign(word);
        for (char& c : m_ascii) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        // This view lasts only until the next ASCII word is folded, which reuses the buffer.
        return m_ascii;
    }
    auto found = m_folded.find(word);
    if (found == m_folded.end())
        found = m_folded.emplace(std::string(word), FoldWord(word)).first;
    // Map entries stay in place when the map grows, so this view holds as long as the folder does.
    return found->second;
}

void AppendCompoundKey(std::string& key, std::string_view text, std::span<const TextWord> parts, WordFolder& folder)
{
    for (size_t i = 0; i < parts.size(); ++i) {
        // The joiner is copied from between the parts, so "Select_Related" gives "select_related".
        if (i > 0)
            key.append(text.substr(parts[i - 1].End, parts[i].Begin - parts[i - 1].End));
        key.append(folder.Fold(text.substr(parts[i].Begin, parts[i].End - parts[i].Begin)));
    }
}

QueryWords ParseQuery(std::string_view utf8Query)
{
    std::vector<TextWord> words;
    ForEachTermOfText(utf8Query, [&](TextWord term) { words.push_back(term); });
    QueryWords query;
    WordFolder folder;
    auto addWord = [&](std::span<const TextWord> parts) {
        std::string whole;
        AppendCompoundKey(whole, utf8Query, parts, folder);
        std::vector<std::string> folded;
        for (const TextWord& part : parts) {
            std::string key(folder.Fold(utf8Query.substr(part.Begin, part.End - part.Begin)));
            if (!key.empty())
                folded.push_back(std::move(key));
        }
        if (folded.empty())
            return;
        // Words and Parts grow together, so one index serves both. A single remaining part is
        // stored without joiners and with an empty parts list.
        if (folded.size() == 1) {
            query.Words.push_back(std::move(folded[0]));
            query.Parts.emplace_back();
        } else {
            query.Words.push_back(std::move(whole));
            query.Parts.push_back(std::move(folded));
        }
    };
    // A query word is a whole run of joined words, however long.
    size_t runStart = 0;
    // Going one past the last word closes the final run: "a.b c" gives a run of words 0 and 1 at i
    // = 2, and word 2 at i = 3.
    for (size_t i = 1; i <= words.size(); ++i) {
        // Pairs of an unspaced script overlap, so a term may begin before the previous one ends;
        // testing that first keeps the subtraction from wrapping.
        if (i < words.size() && words[i].Begin >= words[i - 1].End
            && IsJoiner(utf8Query.substr(words[i - 1].End, words[i].Begin - words[i - 1].End)))
            continue;
        addWord(std::span<const TextWord>(words).subspan(runStart, i - runStart));
        runStart = i;
    }
    // "foo ba" ends in its last word, which is a prefix; "foo " and "foo_" do not.
    query.LastIsPrefix = !query.Words.empty() && !words.empty() && words.back().End == utf8Query.size();
    return query;
}

}
