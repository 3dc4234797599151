#pragma once

// What a word is, and the form words are compared in: case folded, accents
// and other marks taken away, compatibility forms decomposed (GLib's case
// folding and normalisation), so "CAFÉ", "café" and "cafe" are one word.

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
// MaxCompoundParts words give their runs of up to that many.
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
    size_t runStart = 0;
    auto finishRun = [&](size_t runEnd) {
        for (size_t first = runStart; first + 1 < runEnd; ++first) {
            for (size_t last = first + 2; last <= runEnd && last - first <= MaxCompoundParts; ++last)
                onCompound(words.subspan(first, last - first));
        }
    };
    for (size_t i = 1; i < words.size(); ++i) {
        size_t gapBegin = words[i - 1].End;
        if (!IsJoiner(text.substr(gapBegin, words[i].Begin - gapBegin))) {
            finishRun(i);
            runStart = i;
        }
    }
    finishRun(words.size());
}

}
