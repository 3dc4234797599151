// Answering a query: every word's pages counted over dense per-page tables
// (books hold thousands of pages, not millions), the pages holding all the
// words kept, their word positions gathered for the closeness of the words,
// then ranked: a page whose title is the query first, then pages whose title
// or headings hold every word (the page that defines an identifier), those
// whose file is named by the query's words first among each, then
// pages with more of the words in their title or headings; among equals by
// BM25F over the title, headings and body as fields, with a bonus for words
// standing close together.

#include "BookIndex.h"
#include "IndexCoding.h"

#include <algorithm>
#include <array>
#include <cmath>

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
// Closeness looks at this many occurrences of a word on a page at most, so
// a query of common words stays quick on long pages.
constexpr uint16_t MaxPositionsPerWordAndPage = 256;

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

// Calls visit(page, offset, inHeading) for every occurrence in a term's postings.
template <typename Visit>
void ForEachOccurrence(const uint8_t* at, const uint8_t* end, Visit&& visit)
{
    uint32_t page = NoPage;
    while (at < end) {
        page += ReadVarint(at);
        uint32_t offset = 0;
        bool more = true;
        while (more) {
            uint32_t value = ReadVarint(at);
            offset += value >> 2;
            more = (value & 1) != 0;
            visit(page, offset, (value & 2) != 0);
        }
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
        if (m_words.size() > 1)
            MeasureCloseness();
        Rank();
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
        std::vector<uint32_t> FirstInBody;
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
        uint32_t Anchor = NoOffset;
    };

    template <typename Visit>
    void ForEachOccurrenceOfWord(const WordPages& word, Visit&& visit) const
    {
        for (size_t t = word.Terms.first; t < word.Terms.second; ++t) {
            const auto& term = m_index.m_terms[t];
            const uint8_t* begin = m_index.m_postings.data() + term.PostingsOffset;
            ForEachOccurrence(begin, begin + term.PostingsLength, visit);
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
        word.FirstInBody.assign(pageCount, NoOffset);
        word.Prefix = lookedUp.Prefix;
        if (word.Prefix) {
            // The word itself, if a term, is the first of the terms it begins.
            word.Exact.assign(pageCount, 0);
            const auto& first = m_index.m_terms[std::min(word.Terms.first, m_index.m_terms.size() - 1)];
            if (word.Terms.first < word.Terms.second && m_index.KeyOf(first) == lookedUp.Key) {
                const uint8_t* begin = m_index.m_postings.data() + first.PostingsOffset;
                ForEachOccurrence(begin, begin + first.PostingsLength, [&](uint32_t page, uint32_t, bool) { word.Exact[page] = 1; });
            }
        }
        ForEachOccurrenceOfWord(word, [&](uint32_t page, uint32_t offset, bool inHeading) {
            const auto& indexed = m_index.m_pages[page];
            if (word.Count[page]++ == 0)
                ++word.PageCount;
            if (offset < indexed.TitleLength) {
                word.Zones[page] |= InTitle;
                ++word.TitleCount[page];
                return;
            }
            if (inHeading) {
                word.Zones[page] |= InHeading;
                ++word.HeadingCount[page];
            }
            word.FirstInBody[page] = std::min(word.FirstInBody[page], offset);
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
                if (candidate.Anchor == NoOffset)
                    candidate.Anchor = word.FirstInBody[page];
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
        std::string_view path = m_index.m_pages[page].Path;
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

    // The smallest stretch of a page's text that holds every word, over the
    // candidates; a closer stretch adds to the score and anchors the snippet.
    void MeasureCloseness()
    {
        std::vector<int32_t> candidateOf(m_index.m_pages.size(), -1);
        for (size_t i = 0; i < m_candidates.size(); ++i)
            candidateOf[m_candidates[i].Page] = static_cast<int32_t>(i);
        // Each word's offsets on each candidate page, page after page: a
        // word of one term gives them in order, a prefix's terms are merged.
        std::vector<std::vector<uint32_t>> offsets(m_words.size());
        std::vector<std::vector<uint32_t>> starts(m_words.size());
        for (size_t w = 0; w < m_words.size(); ++w)
            GatherOffsets(m_words[w], candidateOf, offsets[w], starts[w]);

        double averageWeight = 0;
        for (const auto& word : m_words)
            averageWeight += word.Weight / static_cast<double>(m_words.size());
        std::vector<std::pair<const uint32_t*, const uint32_t*>> lists(m_words.size());
        for (size_t c = 0; c < m_candidates.size(); ++c) {
            for (size_t w = 0; w < m_words.size(); ++w)
                lists[w] = { offsets[w].data() + starts[w][c], offsets[w].data() + starts[w][c + 1] };
            auto [span, start] = SmallestWindow(lists);
            Candidate& candidate = m_candidates[c];
            if (span == NoOffset)
                continue;
            candidate.Score += averageWeight * 0.5 / (1.0 + static_cast<double>(span) / 50.0);
            if (start >= m_index.m_pages[candidate.Page].BodyStart())
                candidate.Anchor = start;
        }
    }

    void GatherOffsets(const WordPages& word, const std::vector<int32_t>& candidateOf, std::vector<uint32_t>& offsets,
        std::vector<uint32_t>& starts) const
    {
        starts.assign(m_candidates.size() + 1, 0);
        for (size_t c = 0; c < m_candidates.size(); ++c)
            starts[c + 1] = starts[c] + std::min<uint32_t>(word.Count[m_candidates[c].Page], MaxPositionsPerWordAndPage);
        offsets.resize(starts.back());
        std::vector<uint32_t> filled(starts.begin(), starts.end() - 1);
        ForEachOccurrenceOfWord(word, [&](uint32_t page, uint32_t offset, bool) {
            int32_t candidate = candidateOf[page];
            if (candidate < 0)
                return;
            auto c = static_cast<size_t>(candidate);
            if (filled[c] < starts[c + 1])
                offsets[filled[c]++] = offset;
        });
        if (word.Terms.second - word.Terms.first > 1) {
            for (size_t c = 0; c < m_candidates.size(); ++c)
                std::sort(offsets.begin() + starts[c], offsets.begin() + starts[c + 1]);
        }
    }

    // The shortest span from an offset of one list to an offset of another
    // that holds an offset of every list, each list in order: the span and its start.
    static std::pair<uint32_t, uint32_t> SmallestWindow(std::vector<std::pair<const uint32_t*, const uint32_t*>>& lists)
    {
        uint32_t bestSpan = NoOffset, bestStart = NoOffset;
        for (const auto& list : lists) {
            if (list.first == list.second)
                return { bestSpan, bestStart };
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

    void Rank()
    {
        const auto& pages = m_index.m_pages;
        std::sort(m_candidates.begin(), m_candidates.end(), [&](const Candidate& a, const Candidate& b) {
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

    SearchHit MakeHit(const Candidate& candidate) const
    {
        const auto& page = m_index.m_pages[candidate.Page];
        SearchHit hit;
        hit.Entry = page.Entry;
        hit.Path = page.Path;
        hit.Title = std::string(page.Title());
        uint32_t anchor = candidate.Anchor == NoOffset ? page.BodyStart() : candidate.Anchor;
        if (std::optional<std::string> text = m_index.FullTextOf(page))
            hit.Excerpt = MakeSnippet(*text, page.BodyStart(), anchor);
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
