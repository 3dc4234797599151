#pragma once

// What a word is, and the form words are compared in: case folded, accents
// and other marks taken away, compatibility forms decomposed, and Latin
// letters such as ø, ł or ß spelled in ASCII (a table made from the Unicode
// character database), so "CAFÉ", "café" and "cafe", "Łukasz" and "lukasz"
// are one word. Scripts written without spaces between words (Chinese,
// Japanese, Korean, Thai, Lao, Khmer, Myanmar) are cut into overlapping pairs
// of characters, so a word inside a sentence is found by its pairs.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quire::search {

// A word of a UTF-8 text: a run of letters and digits (marks included).
struct TextWord {
    size_t Begin = 0;
    size_t End = 0;
};

// Turns words into their compared form. Keeps the forms of the words that
// need GLib, which most words of a book need again and again; one folder
// serves one thread.
class WordFolder {
public:
    // The compared form of a word of valid UTF-8; empty only for an empty word.
    std::string_view Fold(std::string_view word);

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view> {}(text); }
    };
    std::string m_ascii;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> m_folded;
};

// The compared form of a word without a cache.
std::string FoldWord(std::string_view word);

// Calls onWord(TextWord) for every word of valid UTF-8 text, in order.
template <typename OnWord>
void ForEachWord(std::string_view text, OnWord&& onWord);

// Calls onCompound(std::span<const TextWord>) for every run of two or more
// words joined by "_", ".", "::" or "-" with nothing else between them, as a
// programmer writes an identifier ("select_related", "asyncio.gather",
// "std::vector"), and for every shorter run of two or more inside it, so
// "QuerySet.select_related" also gives "select_related". Runs of more than
// MaxCompoundParts words give their runs of up to that many. A shorter run
// that cuts a stretch of numbers ("R-09770-17828" or "17828-12612" inside
// "R-09770-17828-12612", "2013-08" inside "2013-08-01") is left out: serial
// numbers, versions and dates give many such runs, nearly all on one page
// each, and a reader who types one still finds its page by its words.
inline constexpr size_t MaxCompoundParts = 6;
template <typename OnCompound>
void ForEachCompound(std::string_view text, std::span<const TextWord> words, OnCompound&& onCompound);

// Whether the text between two words joins them into one identifier.
inline bool IsJoiner(std::string_view between)
{
    return between == "_" || between == "." || between == "-" || between == "::";
}

// The compared form of a run of joined words: each word folded, the joiners kept.
void AppendCompoundKey(std::string& key, std::string_view text, std::span<const TextWord> parts, WordFolder& folder);

// Whether a character is of a script written without spaces between words.
bool IsPairedScriptCharacter(char32_t character);

// Calls onTerm(TextWord) for the terms of a word of valid UTF-8: the word
// itself, or, where it holds characters of a script written without spaces,
// its other stretches whole and every two neighbouring characters of that
// script (a lone one alone), each with the marks that follow it.
template <typename OnTerm>
void ForEachTerm(std::string_view text, TextWord word, OnTerm&& onTerm);

// The terms of every word of a text, in order.
template <typename OnTerm>
void ForEachTermOfText(std::string_view text, OnTerm&& onTerm)
{
    ForEachWord(text, [&](TextWord word) { ForEachTerm(text, word, onTerm); });
}

// The words of a query in their compared form, and whether the last one is
// still being typed and so matches as a prefix: it is unless the query ends
// in a blank or other separator. A word written joined ("select_related")
// is one word, its parts kept beside it for pages that hold only the parts.
struct QueryWords {
    std::vector<std::string> Words;
    // Beside each word: its parts when it is joined, otherwise nothing.
    std::vector<std::vector<std::string>> Parts;
    bool LastIsPrefix = false;
};
QueryWords ParseQuery(std::string_view utf8Query);

// Whether the character at `at` is part of a word; sets length to its bytes.
bool IsNonAsciiWordCharacter(std::string_view text, size_t at, size_t& length);

inline constexpr auto AsciiWordCharacters = [] {
    std::array<bool, 128> table {};
    for (int c = 0; c < 128; ++c)
        table[static_cast<size_t>(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return table;
}();

inline bool IsWordCharacter(std::string_view text, size_t at, size_t& length)
{
    auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
        length = 1;
        return AsciiWordCharacters[byte];
    }
    return IsNonAsciiWordCharacter(text, at, length);
}

template <typename OnWord>
void ForEachWord(std::string_view text, OnWord&& onWord)
{
    size_t at = 0;
    while (at < text.size()) {
        size_t length = 1;
        if (!IsWordCharacter(text, at, length)) {
            at += length;
            continue;
        }
        size_t begin = at;
        at += length;
        while (at < text.size() && IsWordCharacter(text, at, length))
            at += length;
        onWord(TextWord { begin, at });
    }
}

template <typename OnCompound>
void ForEachCompound(std::string_view text, std::span<const TextWord> words, OnCompound&& onCompound)
{
    auto isNumber = [&](const TextWord& word) {
        for (size_t at = word.Begin; at < word.End; ++at) {
            if (text[at] < '0' || text[at] > '9')
                return false;
        }
        return true;
    };
    // Whether the run's edge before word `at` falls between two numbers.
    auto cutsNumbers = [&](size_t from, size_t to, size_t at) {
        return at > from && at < to && isNumber(words[at - 1]) && isNumber(words[at]);
    };
    size_t runStart = 0;
    auto finishRun = [&](size_t runEnd) {
        for (size_t first = runStart; first + 1 < runEnd; ++first) {
            if (cutsNumbers(runStart, runEnd, first))
                continue;
            for (size_t last = first + 2; last <= runEnd && last - first <= MaxCompoundParts; ++last) {
                if (!cutsNumbers(runStart, runEnd, last))
                    onCompound(words.subspan(first, last - first));
            }
        }
    };
    for (size_t i = 1; i < words.size(); ++i) {
        size_t gapBegin = words[i - 1].End;
        if (words[i].Begin < gapBegin || !IsJoiner(text.substr(gapBegin, words[i].Begin - gapBegin))) {
            finishRun(i);
            runStart = i;
        }
    }
    finishRun(words.size());
}

namespace detail {
// Decodes the character at `at` of valid UTF-8; sets length to its bytes.
char32_t CharacterAt(std::string_view text, size_t at, size_t& length);
bool IsMark(char32_t character);
}

template <typename OnTerm>
void ForEachTerm(std::string_view text, TextWord word, OnTerm&& onTerm)
{
    // The scripts cut into pairs all lie above U+0E00, three bytes and more.
    bool mayHoldPairs = false;
    for (size_t at = word.Begin; at < word.End && !mayHoldPairs; ++at)
        mayHoldPairs = static_cast<unsigned char>(text[at]) >= 0xE0;
    if (!mayHoldPairs) {
        onTerm(word);
        return;
    }
    constexpr size_t None = SIZE_MAX;
    // The stretch of other characters being read, or None inside a paired run.
    size_t otherBegin = word.Begin;
    // The last two characters of the paired run being read, marks included.
    TextWord beforeLast { None, None }, last { None, None };
    auto endRun = [&] {
        if (beforeLast.Begin != None)
            onTerm(TextWord { beforeLast.Begin, last.End });
        else if (last.Begin != None)
            onTerm(last);
        beforeLast = last = { None, None };
    };
    size_t length = 1;
    for (size_t at = word.Begin; at < word.End; at += length) {
        char32_t character = detail::CharacterAt(text, at, length);
        if (detail::IsMark(character)) {
            if (last.Begin != None)
                last.End = at + length;
            continue;
        }
        if (!IsPairedScriptCharacter(character)) {
            if (otherBegin == None) {
                endRun();
                otherBegin = at;
            }
            continue;
        }
        if (otherBegin != None && otherBegin < at)
            onTerm(TextWord { otherBegin, at });
        otherBegin = None;
        if (beforeLast.Begin != None)
            onTerm(TextWord { beforeLast.Begin, last.End });
        beforeLast = last;
        last = { at, at + length };
    }
    if (otherBegin == None)
        endRun();
    else if (otherBegin < word.End)
        onTerm(TextWord { otherBegin, word.End });
}

}
