// Building the index. Per word, the index keeps the pages holding it and,
// on each, how often it stands in the title, in a heading and in the rest
// of the body: what BM25F ranks by. Where on a page a word stands is found
// again from the page's text for the few pages a query shows, so no place
// is kept. Per word, pages follow one another as:
//   varint(page delta << 1 | once), where "once" says the word is once in
//   the body and nowhere else; otherwise varint(body count << 2 | in a
//   heading << 1 | in the title), then the heading count less one and the
//   title count less one when there are any.
// Each count is kept as the middle of its power-of-two class (KeptCount),
// as the stored index keeps it, so an index built in memory and one read
// from a book rank alike.

#include "BookIndex.h"
#include "IndexCoding.h"

#include "Book.h"
#include "BookError.h"
#include "CodePage.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <algorithm>
#include <deque>
#include <numeric>
#include <stdexcept>
#include <glib.h>

#include <unordered_map>
#include <unordered_set>

namespace quire::search {

namespace {

// FNV-1a: quick on the short keys words are.
uint64_t KeyHash(std::string_view text)
{
    uint64_t hash = 14695981039346656037ull;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Word to term number, open addressing with the hash kept beside each
// number, so a probe compares keys only when the hashes agree.
class TermTable {
public:
    TermTable() : m_slots(1024) { }

    // The number of key, or `next` after taking key as a new term numbered so.
    template <typename StoreKey>
    uint32_t Find(std::string_view key, uint32_t next, const std::deque<std::string>& keys, StoreKey&& storeKey)
    {
        uint64_t hash = KeyHash(key);
        size_t mask = m_slots.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.Id == Empty) {
                slot = { hash, next };
                storeKey(key);
                if (++m_used * 2 > m_slots.size())
                    Grow();
                return next;
            }
            if (slot.Hash == hash && keys[slot.Id] == key)
                return slot.Id;
        }
    }

private:
    static constexpr uint32_t Empty = UINT32_MAX;
    struct Slot {
        uint64_t Hash = 0;
        uint32_t Id = Empty;
    };

    void Grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.Id == Empty)
                continue;
            size_t at = slot.Hash & mask;
            while (m_slots[at].Id != Empty)
                at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

struct GrowingTerm {
    std::vector<uint8_t> Postings;
    // The page whose counts are growing, and the last page written.
    uint32_t Page = NoPage;
    uint32_t WrittenPage = NoPage;
    uint32_t PageCount = 0;
    std::array<uint32_t, 3> FieldCounts {};
};

// Of a longer page only this much is read: a page's text, and what indexing
// it takes, stay within a few times this.
constexpr size_t MaxPageBytes = size_t { 16 } << 20;


// Whether offsets of a page's text, asked in order, fall in one of its headings.
class HeadingCursor {
public:
    HeadingCursor(const std::vector<TextRange>& headings, uint32_t bodyStart) : m_headings(headings), m_bodyStart(bodyStart) { }

    bool InHeading(uint32_t offset)
    {
        if (offset < m_bodyStart)
            return false;
        uint32_t bodyOffset = offset - m_bodyStart;
        while (m_next < m_headings.size() && m_headings[m_next].End <= bodyOffset)
            ++m_next;
        return m_next < m_headings.size() && m_headings[m_next].Begin <= bodyOffset;
    }

private:
    const std::vector<TextRange>& m_headings;
    uint32_t m_bodyStart = 0;
    size_t m_next = 0;
};

}

bool IsPagePath(std::string_view path)
{
    auto endsWith = [&](std::string_view suffix) {
        if (path.size() < suffix.size())
            return false;
        std::string_view end = path.substr(path.size() - suffix.size());
        return std::equal(end.begin(), end.end(), suffix.begin(),
            [](char a, char b) { return g_ascii_tolower(a) == b; });
    };
    return endsWith(".html") || endsWith(".htm");
}

struct IndexBuilder::State {
    TermTable TermIds;
    // The words by term number.
    std::deque<std::string> KeyStore;
    std::vector<GrowingTerm> Terms;
    std::vector<BookIndex::Page> Pages;
    WordFolder Folder;
    std::vector<TextWord> PageWords;
    std::string CompoundKey;
    // The terms the page being added holds, each once.
    std::vector<uint32_t> PageTerms;
    std::optional<size_t> LastEntry;

    uint32_t TermId(std::string_view key)
    {
        return TermIds.Find(key, static_cast<uint32_t>(Terms.size()), KeyStore, [&](std::string_view newKey) {
            KeyStore.emplace_back(newKey);
            Terms.emplace_back();
        });
    }

    void AddOccurrence(uint32_t termId, uint32_t page, BookIndex::Field field)
    {
        GrowingTerm& term = Terms[termId];
        if (term.Page != page) {
            term.Page = page;
            term.FieldCounts = {};
            PageTerms.push_back(termId);
        }
        ++term.FieldCounts[field];
    }

    // Writes the counts of every term the page held.
    void FinishPage(uint32_t page)
    {
        for (uint32_t termId : PageTerms) {
            GrowingTerm& term = Terms[termId];
            FieldCounts kept { KeptCount(term.FieldCounts[0]), KeptCount(term.FieldCounts[1]), KeptCount(term.FieldCounts[2]) };
            AppendPosting(term.Postings, page - term.WrittenPage, kept);
            term.WrittenPage = page;
            ++term.PageCount;
        }
        PageTerms.clear();
    }
};

IndexBuilder::IndexBuilder() : m_state(std::make_unique<State>()) { }
IndexBuilder::~IndexBuilder() = default;

std::optional<PageText> IndexBuilder::IndexedText(std::string_view pageBytes)
{
    std::string_view read = pageBytes.substr(0, MaxPageBytes);
    std::string utf8 = PageBytesAsUtf8(read);
    if (!IsTextPage(read, utf8))
        return std::nullopt;
    return ExtractPageTextFromUtf8(utf8);
}

void IndexBuilder::AddPage(size_t entry, std::string utf8Path, std::string_view pageBytes)
{
    if (m_state->LastEntry && entry <= *m_state->LastEntry)
        throw std::invalid_argument("page " + utf8Path + " (entry " + std::to_string(entry) + ") comes after entry "
            + std::to_string(*m_state->LastEntry));
    m_state->LastEntry = entry;
    std::optional<PageText> extracted = IndexedText(pageBytes);
    if (!extracted)
        return;
    PageText& text = *extracted;
    BookIndex::Page page;
    page.Entry = entry;
    page.Path = std::move(utf8Path);
    page.TitleLength = static_cast<uint32_t>(text.Title.size());
    page.Text.reserve(text.Title.size() + 1 + text.Body.size());
    page.Text.append(text.Title).append(1, '\n').append(text.Body);
    page.TextLength = static_cast<uint32_t>(page.Text.size());

    State& state = *m_state;
    // Page numbers count from 0; the first delta of a word is its page + 1.
    auto pageNumber = static_cast<uint32_t>(state.Pages.size());
    std::vector<TextWord>& words = state.PageWords;
    words.clear();
    ForEachTermOfText(page.Text, [&](TextWord term) {
        if (term.Begin < MaxIndexedOffset)
            words.push_back(term);
    });
    HeadingCursor wordHeadings(text.Headings, page.BodyStart());
    auto fieldAt = [&](uint32_t offset, HeadingCursor& headings) {
        bool inHeading = headings.InHeading(offset);
        return offset < page.TitleLength ? BookIndex::TitleField : inHeading ? BookIndex::HeadingField : BookIndex::BodyField;
    };
    for (const TextWord& word : words) {
        std::string_view key = state.Folder.Fold(std::string_view(page.Text).substr(word.Begin, word.End - word.Begin));
        if (key.empty())
            continue;
        BookIndex::Field field = fieldAt(static_cast<uint32_t>(word.Begin), wordHeadings);
        state.AddOccurrence(state.TermId(key), pageNumber, field);
        ++page.FieldWords[field];
    }
    // Identifiers are also kept whole, in the field of their first word.
    HeadingCursor compoundHeadings(text.Headings, page.BodyStart());
    std::string& key = state.CompoundKey;
    ForEachCompound(page.Text, words, [&](std::span<const TextWord> parts) {
        key.clear();
        AppendCompoundKey(key, page.Text, parts, state.Folder);
        state.AddOccurrence(state.TermId(key), pageNumber, fieldAt(static_cast<uint32_t>(parts.front().Begin), compoundHeadings));
    });
    state.FinishPage(pageNumber);
    state.Pages.push_back(std::move(page));
}

BookIndex IndexBuilder::Finish()
{
    State& state = *m_state;
    BookIndex index;
    index.m_pages = std::move(state.Pages);
    for (const auto& page : index.m_pages) {
        for (size_t field = 0; field < page.FieldWords.size(); ++field)
            index.m_averageFieldWords[field] += page.FieldWords[field] / static_cast<double>(index.m_pages.size());
    }

    std::vector<uint32_t> order(state.Terms.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return state.KeyStore[a] < state.KeyStore[b]; });

    size_t keyBytes = 0, postingBytes = 0;
    for (size_t i = 0; i < state.Terms.size(); ++i) {
        keyBytes += state.KeyStore[i].size();
        postingBytes += state.Terms[i].Postings.size();
    }
    index.m_keys.reserve(keyBytes);
    index.m_postings.reserve(postingBytes);
    index.m_terms.reserve(order.size());
    for (uint32_t id : order) {
        GrowingTerm& grown = state.Terms[id];
        BookIndex::Term term;
        term.KeyOffset = static_cast<uint32_t>(index.m_keys.size());
        term.KeyLength = static_cast<uint32_t>(state.KeyStore[id].size());
        term.PostingsOffset = index.m_postings.size();
        term.PostingsLength = static_cast<uint32_t>(grown.Postings.size());
        term.PageCount = grown.PageCount;
        index.m_keys += state.KeyStore[id];
        index.m_postings.insert(index.m_postings.end(), grown.Postings.begin(), grown.Postings.end());
        std::vector<uint8_t>().swap(grown.Postings);
        index.m_terms.push_back(term);
    }
    index.m_postingsEnd = index.m_postings.size();
    m_state = std::make_unique<State>();
    return index;
}

namespace {

// Reads an entry straight into the bytes that keep it, not through a copy.
template <typename Bytes>
void ReadWholeEntry(const Book& book, size_t entry, Bytes& bytes)
{
    EntryReader reader(book, entry);
    bytes.resize(reader.Size());
    auto* into = reinterpret_cast<uint8_t*>(bytes.data());
    for (size_t done = 0; done < bytes.size();) {
        size_t count = reader.ReadNext(std::span(into + done, bytes.size() - done));
        if (count == 0)
            throw BookError("the entry ends before its size");
        done += count;
    }
}

std::optional<BookIndex> StoredIndexOf(const Book& book, const WarningCallback& onWarning, std::stop_token stop)
{
    const PathList& paths = book.Files.EntryPaths;
    std::optional<size_t> stored;
    for (size_t i = 0; i < book.EntryCount() && !stored; ++i) {
        if (paths[i] == StoredIndexPath)
            stored = i;
    }
    if (!stored)
        return std::nullopt;
    std::string whyNot;
    try {
        // Read without zeroing its bytes first, as they are all written over.
        std::vector<uint8_t, UninitializedAllocator<uint8_t>> bytes;
        ReadWholeEntry(book, *stored, bytes);
        BookIndex::StoredBook pages;
        pages.EntryCount = book.EntryCount();
        pages.IsPage = [&book](size_t entry) { return IsPagePath(book.Files.EntryPaths[entry]); };
        pages.PathOf = [&book](size_t entry) { return Windows1252ToUtf8(book.Files.EntryPaths[entry]); };
        pages.PageBytes = [&book](size_t entry) {
            std::string page;
            ReadWholeEntry(book, entry, page);
            return page;
        };
        std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (auto index = BookIndex::FromStored(text, std::move(pages), whyNot, stop))
            return index;
    } catch (const std::exception& error) {
        whyNot = error.what();
    }
    if (stop.stop_requested())
        return std::nullopt;
    std::string warning = "the book's stored search index cannot be used (" + whyNot + "); indexing its pages instead";
    if (onWarning)
        onWarning(warning);
    else
        g_warning("%s", warning.c_str());
    return std::nullopt;
}

}

std::optional<BookIndex> BookIndex::Build(const Book& book, const ProgressCallback& onProgress, std::stop_token stop,
    const WarningCallback& onWarning)
{
    if (auto stored = StoredIndexOf(book, onWarning, stop))
        return stored;
    if (stop.stop_requested())
        return std::nullopt;
    // A path stored twice is served from its first entry only.
    std::vector<size_t> pages;
    std::unordered_set<std::string_view> seenPaths;
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        std::string_view path = book.Files.EntryPaths[i];
        if (IsPagePath(path) && seenPaths.insert(path).second)
            pages.push_back(i);
    }
    IndexBuilder builder;
    BuildProgress progress { 0, pages.size() };
    for (size_t entry : pages) {
        if (stop.stop_requested())
            return std::nullopt;
        EntryStream bytes = ReadEntryToStream(book, entry);
        builder.AddPage(entry, Windows1252ToUtf8(book.Files.EntryPaths[entry]),
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        ++progress.PagesDone;
        if (onProgress)
            onProgress(progress);
    }
    if (stop.stop_requested())
        return std::nullopt;
    BookIndex index = builder.Finish();
#ifdef __GLIBC__
    // The builder's growing lists are gone; give their memory back to the
    // system rather than keep it for a run that will not build again.
    ::malloc_trim(0);
#endif
    return index;
}

std::optional<std::string> BookIndex::FullTextOf(const Page& page) const
{
    if (page.Text.size() == page.TextLength)
        return page.Text;
    if (!m_book.PageBytes)
        return std::nullopt;
    std::optional<PageText> text;
    try {
        text = IndexBuilder::IndexedText(m_book.PageBytes(page.Entry));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A page that reads otherwise than when it was indexed has offsets that
    // no longer point at its words.
    if (!text || text->Title.size() != page.TitleLength || text->Title.size() + 1 + text->Body.size() != page.TextLength)
        return std::nullopt;
    return text->Title + '\n' + text->Body;
}

size_t BookIndex::TextBytes() const
{
    size_t bytes = 0;
    for (const auto& page : m_pages)
        bytes += page.Text.size();
    return bytes;
}

size_t BookIndex::MemoryBytes() const
{
    size_t bytes = sizeof(*this) + m_keys.capacity() + m_postings.capacity() + m_terms.capacity() * sizeof(Term)
        + m_pages.capacity() * sizeof(Page);
    for (const auto& page : m_pages)
        bytes += page.Text.capacity() + page.Path.capacity();
    return bytes;
}

}
