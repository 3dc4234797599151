// Answering a query: every word's pages counted over dense per-page tables
// (books hold thousands of pages, not millions), the pages holding all the
// words kept, then ranked: a page whose title is the query first, then pages
// whose title or headings hold every word (the page that defines an
// identifier), those whose file is named by the query's words first among
// each, then pages with more of the words in their title or headings; among
// equals by BM25F over the title, headings and body as fields, with a bonus
// for words standing close together. The index keeps no places: the bonus is
// measured on the text of the leading pages, read again, only as far down
// the ranking as it can still change the order of the first pages.

#include "BookIndex.h"
#include "IndexCoding.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <optional>
#include <unordered_map>

namespace quire::search {

namespace {

// BM25F: how fast a word's weight saturates, and each field's weight and
// how much its length tempers it.
constexpr double Saturation = 1.2;
constexpr std::array<double, 3> FieldWeights { 8.0, 3.0, 1.0 };
constexpr std::array<double, 3> LengthTempering { 0.5, 0.5, 0.75 };

// What a word's score counts on a page that holds only longer words it begins.
constexpr double PrefixOnlyShare = 0.5;

constexpr uint8_t InHeading = 1;
constexpr uint8_t InTitle = 2;
constexpr uint32_t NoOffset = UINT32_MAX;
// The closeness of the words orders this many leading pages exactly, reading
// the text of at most so many pages for it, so a query of common words stays
// quick on a large book.
constexpr size_t ClosenessRanked = 20;
constexpr size_t MostPagesReadForCloseness = 30;
// What closeness adds at most, as a share of the words' average weight.
constexpr double ClosenessShare = 0.5;

// Snippets: this many bytes of text, starting about this far before the words.
constexpr size_t SnippetLength = 200;
constexpr size_t SnippetLead = 60;
constexpr std::string_view Ellipsis = "\xE2\x80\xA6";
// A word found is shown whole up to this length; a longer one is cut.
constexpr size_t MaxWholeWord = 2 * SnippetLength;

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Calls visit(page, counts) for every page in a term's postings.
template <typename Visit>
void ForEachPosting(const uint8_t* at, const uint8_t* end, Visit&& visit)
{
    uint32_t page = NoPage;
    FieldCounts counts {};
    while (at < end) {
        page += ReadPosting(at, counts);
        visit(page, counts);
    }
}

// A word looked up in the index: a term, or every term it begins.
struct LookedUpWord {
    std::string Key;
    bool Prefix = false;
};

bool WordMatches(std::string_view folded, const std::vector<LookedUpWord>& words)
{
    for (const auto& word : words) {
        if (word.Prefix ? folded.starts_with(word.Key) : folded == word.Key)
            return true;
    }
    return false;
}

}

class QueryRun {
public:
    QueryRun(const BookIndex& index, const QueryWords& query) : m_index(index) { LookUp(query); }

    SearchResults Run(size_t maxHits)
    {
        SearchResults results;
        if (m_lookedUp.empty() || m_index.m_pages.empty())
            return results;
        for (const auto& word : m_lookedUp) {
            CountWord(word);
            if (m_words.back().PageCount == 0)
                return results;
        }
        FindCandidates();
        Rank(m_candidates.begin(), m_candidates.end());
        if (m_words.size() > 1)
            RankByCloseness();
        results.MatchCount = m_candidates.size();
        size_t shown = std::min(maxHits, m_candidates.size());
        results.Hits.reserve(shown);
        for (size_t i = 0; i < shown; ++i)
            results.Hits.push_back(MakeHit(m_candidates[i]));
        return results;
    }

private:
    struct WordPages {
        std::pair<size_t, size_t> Terms;
        std::vector<uint32_t> Count;
        std::vector<uint32_t> TitleCount;
        std::vector<uint32_t> HeadingCount;
        std::vector<uint8_t> Zones;
        // For a word typed as a prefix: the pages that hold the word itself.
        std::vector<uint8_t> Exact;
        bool Prefix = false;
        size_t PageCount = 0;
        double Weight = 0;
    };
    struct Candidate {
        uint32_t Page = 0;
        int Tier = 0;
        // Whether the page's file is named by the query's words.
        bool NamedByPath = false;
        // Two for each word in the title, one for each in a heading only.
        int Emphasis = 0;
        double Score = 0;
    };
    // Where each looked-up word stands in a page's text, in order.
    using WordOffsets = std::vector<std::vector<uint32_t>>;
    struct PageLook {
        std::string Text;
        WordOffsets Offsets;
    };

    template <typename Visit>
    void ForEachPostingOfWord(const WordPages& word, Visit&& visit) const
    {
        for (size_t t = word.Terms.first; t < word.Terms.second; ++t) {
            const auto& term = m_index.m_terms[t];
            const uint8_t* begin = m_index.m_postings.data() + term.PostingsOffset;
            ForEachPosting(begin, begin + term.PostingsLength, visit);
        }
    }

    // A joined word is looked up whole; only when no page holds it whole
    // are its parts looked up instead, each on its own.
    void LookUp(const QueryWords& query)
    {
        for (size_t i = 0; i < query.Words.size(); ++i) {
            bool prefix = query.LastIsPrefix && i + 1 == query.Words.size();
            const auto& parts = query.Parts[i];
            if (parts.empty()) {
                m_lookedUp.push_back({ query.Words[i], prefix });
                m_marked.push_back({ query.Words[i], prefix });
                continue;
            }
            auto whole = m_index.TermRange(query.Words[i], prefix);
            if (whole.first != whole.second)
                m_lookedUp.push_back({ query.Words[i], prefix });
            for (size_t p = 0; p < parts.size(); ++p) {
                LookedUpWord part { parts[p], prefix && p + 1 == parts.size() };
                if (whole.first == whole.second)
                    m_lookedUp.push_back(part);
                m_marked.push_back(std::move(part));
            }
        }
    }

    void CountWord(const LookedUpWord& lookedUp)
    {
        size_t pageCount = m_index.m_pages.size();
        WordPages& word = m_words.emplace_back();
        word.Terms = m_index.TermRange(lookedUp.Key, lookedUp.Prefix);
        word.Count.assign(pageCount, 0);
        word.TitleCount.assign(pageCount, 0);
        word.HeadingCount.assign(pageCount, 0);
        word.Zones.assign(pageCount, 0);
        word.Prefix = lookedUp.Prefix;
        if (word.Prefix) {
            // The word itself, if a term, is the first of the terms it begins.
            word.Exact.assign(pageCount, 0);
            const auto& first = m_index.m_terms[std::min(word.Terms.first, m_index.m_terms.size() - 1)];
            if (word.Terms.first < word.Terms.second && m_index.KeyOf(first) == lookedUp.Key) {
                const uint8_t* begin = m_index.m_postings.data() + first.PostingsOffset;
                ForEachPosting(begin, begin + first.PostingsLength, [&](uint32_t page, const FieldCounts&) { word.Exact[page] = 1; });
            }
        }
        ForEachPostingOfWord(word, [&](uint32_t page, const FieldCounts& counts) {
            if (word.Count[page] == 0)
                ++word.PageCount;
            word.Count[page] += counts[BookIndex::TitleField] + counts[BookIndex::HeadingField] + counts[BookIndex::BodyField];
            if (counts[BookIndex::TitleField]) {
                word.Zones[page] |= InTitle;
                word.TitleCount[page] += counts[BookIndex::TitleField];
            }
            if (counts[BookIndex::HeadingField]) {
                word.Zones[page] |= InHeading;
                word.HeadingCount[page] += counts[BookIndex::HeadingField];
            }
        });
        auto holding = static_cast<double>(word.PageCount);
        word.Weight = std::log(1.0 + (static_cast<double>(pageCount) - holding + 0.5) / (holding + 0.5));
    }

    void FindCandidates()
    {
        WeighMarkedWords();
        for (uint32_t page = 0; page < m_index.m_pages.size(); ++page) {
            bool all = std::all_of(m_words.begin(), m_words.end(), [&](const WordPages& w) { return w.Count[page] > 0; });
            if (!all)
                continue;
            Candidate candidate;
            candidate.Page = page;
            bool allInTitleOrHeadings = true;
            for (const auto& word : m_words) {
                allInTitleOrHeadings = allInTitleOrHeadings && word.Zones[page] != 0;
                candidate.Emphasis += (word.Zones[page] & InTitle) ? 2 : (word.Zones[page] & InHeading) ? 1 : 0;
                // A page holding only longer words the typed one begins weighs less.
                double share = word.Prefix && !word.Exact[page] ? PrefixOnlyShare : 1.0;
                candidate.Score += share * FieldScore(word, page);
            }
            candidate.NamedByPath = FileNameIsOfTheQuery(page);
            candidate.Tier = TitleIsTheQuery(page) ? 2 : allInTitleOrHeadings || candidate.NamedByPath ? 1 : 0;
            m_candidates.push_back(candidate);
        }
    }
    // A word's BM25F score on a page: its occurrences in each field, weighted
    // by the field and tempered by the field's length against the average.
    double FieldScore(const WordPages& word, uint32_t page) const
    {
        const auto& indexed = m_index.m_pages[page];
        uint32_t inTitle = word.TitleCount[page], inHeadings = word.HeadingCount[page];
        std::array<uint32_t, 3> counts { inTitle, inHeadings, word.Count[page] - inTitle - inHeadings };
        double weighted = 0;
        for (size_t field = 0; field < counts.size(); ++field) {
            if (counts[field] == 0)
                continue;
            double average = std::max(m_index.m_averageFieldWords[field], 1.0);
            double length = 1.0 - LengthTempering[field] + LengthTempering[field] * indexed.FieldWords[field] / average;
            weighted += FieldWeights[field] * counts[field] / length;
        }
        return word.Weight * weighted * (Saturation + 1.0) / (Saturation + weighted);
    }

    // Whether the page's title is the query's words and nothing else.
    bool TitleIsTheQuery(uint32_t page) const
    {
        std::string_view title = m_index.m_pages[page].Title();
        size_t matched = 0;
        bool same = true;
        ForEachTermOfText(title, [&](TextWord term) {
            if (!same)
                return;
            if (matched >= m_lookedUp.size()) {
                same = false;
                return;
            }
            const LookedUpWord& wanted = m_lookedUp[matched++];
            std::string folded = FoldWord(title.substr(term.Begin, term.End - term.Begin));
            same = wanted.Prefix ? folded.starts_with(wanted.Key) : folded == wanted.Key;
        });
        return same && matched == m_lookedUp.size();
    }

    // Whether the page's file name (without its folder and extension) is
    // made of the query's words, or of parts of its identifiers, and those
    // words carry at least half the weight of the query's: documentation
    // names a page after what it defines ("c3ref/open.html" for
    // sqlite3_open), but the word every page holds ("sqlite3") names none.
    bool FileNameIsOfTheQuery(uint32_t page) const
    {
        std::string pathStorage;
        std::string_view path = m_index.PathOf(m_index.m_pages[page], pathStorage);
        std::string_view name = path.substr(path.find_last_of('/') + 1);
        name = name.substr(0, name.find_last_of('.'));
        bool any = false, all = true;
        std::vector<bool> named(m_marked.size(), false);
        ForEachTermOfText(name, [&](TextWord term) {
            std::string folded = FoldWord(name.substr(term.Begin, term.End - term.Begin));
            if (folded.empty())
                return;
            any = true;
            bool found = false;
            for (size_t i = 0; i < m_marked.size(); ++i) {
                const auto& word = m_marked[i];
                if (word.Prefix ? folded.starts_with(word.Key) : folded == word.Key)
                    named[i] = found = true;
            }
            all = all && found;
        });
        if (!any || !all)
            return false;
        double namedWeight = 0, queryWeight = 0;
        for (size_t i = 0; i < m_marked.size(); ++i) {
            queryWeight += m_markedWeights[i];
            namedWeight += named[i] ? m_markedWeights[i] : 0;
        }
        return namedWeight * 2 >= queryWeight;
    }

    // How rare each marked word is over the book, as BM25 weighs words.
    void WeighMarkedWords()
    {
        auto pageCount = static_cast<double>(m_index.m_pages.size());
        for (const auto& word : m_marked) {
            auto [first, last] = m_index.TermRange(word.Key, word.Prefix);
            double holding = first < last ? static_cast<double>(m_index.m_terms[first].PageCount) : 0.0;
            m_markedWeights.push_back(std::log(1.0 + (pageCount - holding + 0.5) / (holding + 0.5)));
        }
    }

    // Whether two candidates rank alike but for their scores.
    static bool SameRankGroup(const Candidate& a, const Candidate& b)
    {
        return a.Tier == b.Tier && a.NamedByPath == b.NamedByPath && a.Emphasis == b.Emphasis;
    }

    // The closeness of the words adds at most `bound` to a score, which
    // reorders pages only among those ranked alike otherwise, and only past
    // pages whose score is within `bound` of theirs. So, group by group down
    // the ranking, closeness is measured on the leading pages (their text
    // read again) until the pages not measured cannot reach the first
    // ClosenessRanked places, or the reading budget is spent.
    void RankByCloseness()
    {
        double averageWeight = 0;
        for (const auto& word : m_words)
            averageWeight += word.Weight / static_cast<double>(m_words.size());
        double bound = averageWeight * ClosenessShare;
        size_t read = 0;
        size_t placed = 0;
        while (placed < std::min(ClosenessRanked, m_candidates.size())) {
            size_t groupEnd = placed + 1;
            while (groupEnd < m_candidates.size() && SameRankGroup(m_candidates[placed], m_candidates[groupEnd]))
                ++groupEnd;
            size_t places = std::min(ClosenessRanked - placed, groupEnd - placed);
            // Scores with the bonus, best first, of the pages measured so far.
            std::vector<double> measured;
            size_t next = placed;
            for (; next < groupEnd; ++next) {
                if (measured.size() >= places && measured[places - 1] > m_candidates[next].Score + bound)
                    break;
                if (read == MostPagesReadForCloseness)
                    break;
                ++read;
                Candidate& candidate = m_candidates[next];
                if (const PageLook* look = LookAt(candidate.Page)) {
                    auto [span, start] = SmallestWindow(look->Offsets);
                    if (span != NoOffset)
                        candidate.Score += bound / (1.0 + static_cast<double>(span) / 50.0);
                }
                measured.insert(std::upper_bound(measured.begin(), measured.end(), candidate.Score, std::greater<double>()),
                    candidate.Score);
            }
            Rank(m_candidates.begin() + static_cast<ptrdiff_t>(placed), m_candidates.begin() + static_cast<ptrdiff_t>(groupEnd));
            placed = groupEnd;
            if (read == MostPagesReadForCloseness)
                break;
        }
    }

    // The text of a page, read again once per query (the kept text of an
    // index built in memory), and where the words stand in it; nothing when
    // it cannot be read as indexed.
    const PageLook* LookAt(uint32_t page) const
    {
        auto [at, added] = m_looks.try_emplace(page);
        if (added) {
            if (std::optional<std::string> text = m_index.FullTextOf(m_index.m_pages[page])) {
                at->second.emplace();
                at->second->Offsets = OffsetsOfWords(*text);
                at->second->Text = std::move(*text);
            }
        }
        return at->second ? &*at->second : nullptr;
    }

    // Where each looked-up word stands in a page's text: the page's terms
    // found again as the index found them, identifiers whole at their first
    // part.
    WordOffsets OffsetsOfWords(std::string_view text) const
    {
        WordOffsets offsets(m_lookedUp.size());
        auto note = [&](std::string_view key, size_t begin) {
            for (size_t w = 0; w < m_lookedUp.size(); ++w) {
                const auto& word = m_lookedUp[w];
                if (word.Prefix ? key.starts_with(word.Key) : key == word.Key)
                    offsets[w].push_back(static_cast<uint32_t>(begin));
            }
        };
        std::vector<TextWord> words;
        ForEachTermOfText(text, [&](TextWord term) {
            if (term.Begin < MaxIndexedOffset)
                words.push_back(term);
        });
        for (const TextWord& word : words) {
            std::string_view raw = text.substr(word.Begin, word.End - word.Begin);
            if (MayMatch(raw))
                note(m_folder.Fold(raw), word.Begin);
        }
        bool joined = std::any_of(m_lookedUp.begin(), m_lookedUp.end(), [](const LookedUpWord& word) {
            return word.Key.find_first_of("_.-:") != std::string::npos;
        });
        if (joined) {
            std::string key;
            ForEachCompound(text, words, [&](std::span<const TextWord> parts) {
                key.clear();
                AppendCompoundKey(key, text, parts, m_folder);
                note(key, parts.front().Begin);
            });
            for (auto& list : offsets)
                std::sort(list.begin(), list.end());
        }
        return offsets;
    }

    // Whether a word of the text may fold to a looked-up word: an ASCII word
    // folds to itself in small letters, so its length and first letter tell.
    bool MayMatch(std::string_view raw) const
    {
        for (char c : raw) {
            if (static_cast<unsigned char>(c) >= 0x80)
                return true;
        }
        char first = raw[0] >= 'A' && raw[0] <= 'Z' ? static_cast<char>(raw[0] - 'A' + 'a') : raw[0];
        return std::any_of(m_lookedUp.begin(), m_lookedUp.end(), [&](const LookedUpWord& word) {
            return (word.Prefix ? raw.size() >= word.Key.size() : raw.size() == word.Key.size()) && word.Key[0] == first;
        });
    }

    // The shortest span from an offset of one list to an offset of another
    // that holds an offset of every list, each list in order: the span and its start.
    static std::pair<uint32_t, uint32_t> SmallestWindow(const WordOffsets& offsets)
    {
        uint32_t bestSpan = NoOffset, bestStart = NoOffset;
        std::vector<std::pair<const uint32_t*, const uint32_t*>> lists;
        for (const auto& list : offsets) {
            if (list.empty())
                return { bestSpan, bestStart };
            lists.emplace_back(list.data(), list.data() + list.size());
        }
        while (true) {
            size_t lowest = 0;
            uint32_t low = NoOffset, high = 0;
            for (size_t w = 0; w < lists.size(); ++w) {
                uint32_t head = *lists[w].first;
                if (head < low) {
                    low = head;
                    lowest = w;
                }
                high = std::max(high, head);
            }
            if (high - low < bestSpan) {
                bestSpan = high - low;
                bestStart = low;
            }
            if (++lists[lowest].first == lists[lowest].second)
                return { bestSpan, bestStart };
        }
    }

    template <typename Iterator>
    void Rank(Iterator begin, Iterator end) const
    {
        const auto& pages = m_index.m_pages;
        std::sort(begin, end, [&](const Candidate& a, const Candidate& b) {
            if (a.Tier != b.Tier)
                return a.Tier > b.Tier;
            if (a.NamedByPath != b.NamedByPath)
                return a.NamedByPath;
            if (a.Emphasis != b.Emphasis)
                return a.Emphasis > b.Emphasis;
            if (a.Score != b.Score)
                return a.Score > b.Score;
            return pages[a.Page].Entry < pages[b.Page].Entry;
        });
    }

    // A snippet around the words standing closest together in the body, or
    // else the first word found in the body, or else the body's start.
    SearchHit MakeHit(const Candidate& candidate) const
    {
        const auto& page = m_index.m_pages[candidate.Page];
        SearchHit hit;
        hit.Entry = page.Entry;
        std::string pathStorage;
        hit.Path = std::string(m_index.PathOf(page, pathStorage));
        hit.Title = std::string(page.Title());
        const PageLook* look = LookAt(candidate.Page);
        if (!look)
            return hit;
        const WordOffsets& offsets = look->Offsets;
        uint32_t anchor = NoOffset;
        if (offsets.size() > 1) {
            auto [span, start] = SmallestWindow(offsets);
            if (span != NoOffset && start >= page.BodyStart())
                anchor = start;
        }
        for (size_t w = 0; w < offsets.size() && anchor == NoOffset; ++w) {
            auto inBody = std::lower_bound(offsets[w].begin(), offsets[w].end(), page.BodyStart());
            if (inBody != offsets[w].end())
                anchor = *inBody;
        }
        hit.Excerpt = MakeSnippet(look->Text, page.BodyStart(), anchor == NoOffset ? page.BodyStart() : anchor);
        return hit;
    }

    // The words of the snippet are whole: it starts and ends between words
    // (or at a long word's edge only when the words found need the room),
    // and always holds the whole word it is anchored on.
    Snippet MakeSnippet(std::string_view text, size_t bodyStart, size_t anchor) const
    {
        anchor = std::min(std::max(anchor, bodyStart), text.size());
        size_t anchorEnd = anchor;
        for (size_t length = 1; anchorEnd < text.size() && anchorEnd - anchor < MaxWholeWord
             && IsWordCharacter(text, anchorEnd, length);)
            anchorEnd += length;
        size_t start = anchor > bodyStart + SnippetLead ? anchor - SnippetLead : bodyStart;
        // Near the end of the page, what comes before the words fills the room.
        if (start + SnippetLength > text.size())
            start = std::max(bodyStart, std::min(start, text.size() > SnippetLength ? text.size() - SnippetLength : 0));
        while (start > bodyStart && start < text.size() && IsContinuationByte(text[start]))
            --start;
        if (start > bodyStart && InWord(text, start))
            start = NextWordStart(text, start, anchor);
        size_t end = std::min(text.size(), std::max(start + SnippetLength, anchorEnd));
        while (end > anchorEnd && end < text.size() && IsContinuationByte(text[end]))
            --end;
        if (end < text.size() && InWord(text, end)) {
            while (end > anchorEnd && InWord(text, end))
                end = PreviousCharacter(text, end);
        }
        while (start < anchor && text[start] == ' ')
            ++start;
        while (end > anchorEnd && text[end - 1] == ' ')
            --end;
        return MarkedSnippet(text.substr(start, end - start), start > bodyStart, end < text.size());
    }

    Snippet MarkedSnippet(std::string_view shown, bool cutBefore, bool cutAfter) const
    {
        Snippet snippet;
        if (cutBefore)
            snippet.Text.append(Ellipsis).append(" ");
        size_t shift = snippet.Text.size();
        snippet.Text.append(shown);
        if (cutAfter)
            snippet.Text.append(" ").append(Ellipsis);
        ForEachTermOfText(shown, [&](TextWord term) {
            if (!WordMatches(FoldWord(shown.substr(term.Begin, term.End - term.Begin)), m_marked))
                return;
            // Pairs of characters overlap: a mark that meets the last one joins it.
            if (!snippet.Marks.empty() && snippet.Marks.back().End >= shift + term.Begin)
                snippet.Marks.back().End = std::max(snippet.Marks.back().End, shift + term.End);
            else
                snippet.Marks.push_back({ shift + term.Begin, shift + term.End });
        });
        return snippet;
    }

    // Whether the characters before and at `at` both belong to words.
    static bool InWord(std::string_view text, size_t at)
    {
        size_t length = 1;
        return at > 0 && at < text.size() && IsWordCharacter(text, at, length)
            && IsWordCharacter(text, PreviousCharacter(text, at), length);
    }

    static size_t PreviousCharacter(std::string_view text, size_t at)
    {
        do
            --at;
        while (at > 0 && IsContinuationByte(text[at]));
        return at;
    }

    // Past the word that `at` is inside of, but not past limit.
    static size_t NextWordStart(std::string_view text, size_t at, size_t limit)
    {
        size_t length = 1;
        while (at < limit && IsWordCharacter(text, at, length))
            at += length;
        return std::min(at, limit);
    }

    const BookIndex& m_index;
    std::vector<LookedUpWord> m_lookedUp;
    // The words a snippet marks: a joined word's parts, as text shows them.
    std::vector<LookedUpWord> m_marked;
    std::vector<double> m_markedWeights;
    std::vector<WordPages> m_words;
    std::vector<Candidate> m_candidates;
    mutable std::unordered_map<uint32_t, std::optional<PageLook>> m_looks;
    mutable WordFolder m_folder;
};

std::pair<size_t, size_t> BookIndex::TermRange(const std::string& word, bool prefix) const
{
    auto first = std::lower_bound(m_terms.begin(), m_terms.end(), word,
        [&](const Term& term, const std::string& key) { return KeyOf(term) < key; });
    auto last = first;
    if (prefix) {
        while (last != m_terms.end() && KeyOf(*last).starts_with(word))
            ++last;
    } else if (last != m_terms.end() && KeyOf(*last) == word) {
        ++last;
    }
    return { static_cast<size_t>(first - m_terms.begin()), static_cast<size_t>(last - m_terms.begin()) };
}

SearchResults BookIndex::Search(std::string_view utf8Query, size_t maxHits) const
{
    return QueryRun(*this, ParseQuery(utf8Query)).Run(maxHits);
}

}
