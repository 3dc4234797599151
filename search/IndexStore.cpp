// The index as a book stores it, written at pack time and read back by
// every reader of the book. Every number and length read is checked against
// what is left and what it points into, and every word's postings are read
// through once before the index is trusted, so a damaged or lying stored
// index is refused as a whole and never read out of bounds.
//
// Layout: magic, then as varints the format version and the folding table
// stamp, then one zstd frame (its size declared) holding, every number a
// varint and every string its length then its bytes:
//   page count, then per page its entry number in the book (the first as
//   it is, each next one as how far it lies past the one before, less one),
//   then per page its title, then per page its text length, then per page
//   the three field word counts;
//   term count, then per term the bytes its key shares with the previous
//   key, then per term the rest of its key ended by a line feed, then per
//   term the pages holding it;
//   the length of the page steps, then the page steps: per term, per page
//   holding it, how far the page lies past the term's page before, less
//   one (the first page as it is);
//   then the count classes, in the same order: per term, per page, the
//   classes of the counts in the body, the headings and the title as
//   body + 33 * (headings + 33 * title) (see CountClass in IndexCoding.h).
// Numbers of a kind lie together, which zstd packs tighter than the numbers
// of each page side by side. A word's postings are only as long as its pages
// say, so no length or offset of them is written; reading the two streams
// together makes the postings a search reads (see IndexBuilder.cpp).

#include "BookIndex.h"
#include "IndexCoding.h"

#include "Book.h"
#include "CodePage.h"
#include "EntryCompression.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace quire::search {

namespace {

constexpr std::string_view Magic = "quire search index\n";
constexpr uint32_t FormatVersion = 5;
// Ends each key's rest; no key holds it, keys being words and joiners.
constexpr char KeyEnd = '\n';
// zstd's level for the stored index: level 17 packs it as small as 19 on real
// books, in half the time or less on large ones.
constexpr int StoredCompressionLevel = 17;
// What the stored index may unpack to at most.
constexpr uint64_t LargestUnpackedIndex = uint64_t { 1 } << 32;

void AppendNumber(std::string& out, uint64_t value)
{
    while (value >= 0x80) {
        out += static_cast<char>(value | 0x80);
        value >>= 7;
    }
    out += static_cast<char>(value);
}

void AppendString(std::string& out, std::string_view text)
{
    AppendNumber(out, text.size());
    out.append(text);
}

// Reads numbers and strings, each checked against the bytes left; after the
// first failure every read gives nothing and Failed() stays true.
class StoredReader {
public:
    explicit StoredReader(std::string_view bytes) : m_bytes(bytes) { }

    uint64_t Number(uint64_t limit)
    {
        uint64_t value = 0;
        for (unsigned shift = 0; shift < 64 && !m_failed; shift += 7) {
            if (m_at >= m_bytes.size())
                break;
            auto byte = static_cast<uint8_t>(m_bytes[m_at++]);
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                return value <= limit ? value : Fail();
        }
        return Fail();
    }

    std::string_view Bytes(uint64_t count)
    {
        if (m_failed || count > m_bytes.size() - m_at) {
            Fail();
            return {};
        }
        std::string_view bytes = m_bytes.substr(m_at, count);
        m_at += count;
        return bytes;
    }

    std::string_view String(uint64_t limit) { return Bytes(Number(limit)); }
    // The bytes up to the next `end`, which is passed.
    std::string_view Until(char end)
    {
        size_t found = m_failed ? std::string_view::npos : m_bytes.find(end, m_at);
        if (found == std::string_view::npos) {
            Fail();
            return {};
        }
        std::string_view bytes = m_bytes.substr(m_at, found - m_at);
        m_at = found + 1;
        return bytes;
    }
    size_t Left() const { return m_bytes.size() - m_at; }
    bool Failed() const { return m_failed; }

private:
    uint64_t Fail()
    {
        m_failed = true;
        return 0;
    }

    std::string_view m_bytes;
    size_t m_at = 0;
    bool m_failed = false;
};

// Reads one varint of the postings within [at, end); false past the end or
// for a number wider than 32 bits.
[[gnu::noinline]] bool ReadLongerCheckedVarint(const uint8_t*& at, const uint8_t* end, uint32_t& value)
{
    uint64_t read = 0;
    for (unsigned shift = 0; shift < 35; shift += 7) {
        if (at >= end)
            return false;
        uint8_t byte = *at++;
        read |= static_cast<uint64_t>(byte & 0x7F) << shift;
        if (!(byte & 0x80)) {
            if (read > UINT32_MAX)
                return false;
            value = static_cast<uint32_t>(read);
            return true;
        }
    }
    return false;
}

// Most numbers of the postings take one byte: those are read here, inline.
inline bool ReadCheckedVarint(const uint8_t*& at, const uint8_t* end, uint32_t& value)
{
    if (at < end && *at < 0x80) {
        value = *at++;
        return true;
    }
    return ReadLongerCheckedVarint(at, end, value);
}

}

uint64_t FoldingTableStamp();

namespace {

constexpr size_t LargePage = size_t { 2 } << 20;

bool TakesLargePages(size_t bytes)
{
    return bytes >= 2 * LargePage;
}

}

void* AllocateLarge(size_t bytes)
{
    if (!TakesLargePages(bytes))
        return ::operator new(bytes);
    size_t rounded = (bytes + LargePage - 1) / LargePage * LargePage;
    void* at = std::aligned_alloc(LargePage, rounded);
    if (!at)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    ::madvise(at, rounded, MADV_HUGEPAGE);
#endif
    return at;
}

void FreeLarge(void* at, size_t bytes) noexcept
{
    if (TakesLargePages(bytes))
        std::free(at);
    else
        ::operator delete(at);
}

std::vector<BookIndex::StoredPart> BookIndex::StoredParts() const
{
    std::vector<StoredPart> parts { { "pages", {} }, { "words", {} }, { "page steps", {} }, { "counts", {} } };
    // Alike numbers side by side compress better: every page's entry, then
    // every title, then every length.
    std::string& pages = parts[0].Bytes;
    AppendNumber(pages, m_pages.size());
    for (size_t i = 0; i < m_pages.size(); ++i)
        AppendNumber(pages, i == 0 ? m_pages[i].Entry : m_pages[i].Entry - m_pages[i - 1].Entry - 1);
    for (const auto& page : m_pages)
        AppendString(pages, page.Title());
    for (const auto& page : m_pages)
        AppendNumber(pages, page.TextLength);
    for (const auto& page : m_pages) {
        for (uint32_t words : page.FieldWords)
            AppendNumber(pages, words);
    }
    // Likewise every key's shared length, then every key's rest (each ending
    // in a line feed, which no key holds), then every word's page count.
    std::string& words = parts[1].Bytes;
    AppendNumber(words, m_terms.size());
    std::string rests, pageCounts;
    std::string_view previous;
    for (const auto& term : m_terms) {
        std::string_view key = KeyOf(term);
        size_t shared = 0;
        while (shared < key.size() && shared < previous.size() && key[shared] == previous[shared])
            ++shared;
        AppendNumber(words, shared);
        rests.append(key.substr(shared)).append(1, KeyEnd);
        AppendNumber(pageCounts, term.PageCount);
        previous = key;
    }
    words += rests;
    words += pageCounts;
    // The postings as two streams, each of alike numbers: every page's
    // distance past the word's page before (less one), then every page's
    // count classes, one number for the three fields.
    std::string& pageSteps = parts[2].Bytes;
    std::string& counts = parts[3].Bytes;
    for (const auto& term : m_terms) {
        const uint8_t* at = m_postings.data() + term.PostingsOffset;
        FieldCounts fields {};
        for (uint32_t p = 0; p < term.PageCount; ++p) {
            AppendNumber(pageSteps, ReadPosting(at, fields) - 1);
            AppendNumber(counts, CountClass(fields[BodyField])
                    + CountClasses * (CountClass(fields[HeadingField]) + CountClasses * CountClass(fields[TitleField])));
        }
    }
    std::string length;
    AppendNumber(length, pageSteps.size());
    pageSteps.insert(0, length);
    return parts;
}

std::string BookIndex::Stored() const
{
    std::string body;
    for (const StoredPart& part : StoredParts())
        body += part.Bytes;
    std::string out(Magic);
    AppendNumber(out, FormatVersion);
    AppendNumber(out, FoldingTableStamp());
    EntryCompressor compressor({}, CompressionSettings { StoredCompressionLevel });
    std::vector<uint8_t> frame = compressor.Compress(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()), false);
    out.append(reinterpret_cast<const char*>(frame.data()), frame.size());
    return out;
}

size_t BookIndex::PostingCount() const
{
    size_t count = 0;
    for (const auto& term : m_terms)
        count += term.PageCount;
    return count;
}

std::optional<BookIndex> BookIndex::FromStored(std::string_view bytes, StoredBook book, std::string& whyNot,
    std::stop_token stop)
{
    StoredReader head(bytes);
    if (head.Bytes(Magic.size()) != Magic) {
        whyNot = "it is not a search index";
        return std::nullopt;
    }
    if (head.Number(UINT32_MAX) != FormatVersion || head.Number(UINT64_MAX) != FoldingTableStamp()) {
        whyNot = "it was written by another version of Quire";
        return std::nullopt;
    }
    std::string_view frame = head.Bytes(head.Left());
    std::span compressed(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    BookIndex index;
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> unpacked;
    try {
        unpacked.resize(DeclaredFrameSize(compressed, LargestUnpackedIndex));
        DecompressWhole(compressed, nullptr, unpacked);
    } catch (const std::exception& error) {
        whyNot = error.what();
        return std::nullopt;
    }
    if (stop.stop_requested())
        return std::nullopt;
    StoredReader in(std::string_view(reinterpret_cast<const char*>(unpacked.data()), unpacked.size()));
    // Each page takes some bytes at least: a count beyond what is left lies.
    uint64_t pageCount = in.Number(std::min<uint64_t>(in.Left(), UINT32_MAX >> 2));
    index.m_pages.resize(pageCount);
    // Pages in the book's order, each an entry of the book that is a page.
    uint64_t entry = 0;
    for (uint64_t i = 0; i < pageCount && !in.Failed(); ++i) {
        uint64_t step = in.Number(UINT32_MAX);
        entry = i == 0 ? step : entry + step + 1;
        if (in.Failed() || entry >= book.EntryCount || !book.IsPage || !book.IsPage(entry)) {
            whyNot = in.Failed() ? "its sizes do not add up"
                                 : "its page " + std::to_string(i + 1) + " is entry " + std::to_string(entry)
                    + ", which is not one of the book's pages";
            return std::nullopt;
        }
        index.m_pages[i].Entry = entry;
    }
    for (Page& page : index.m_pages) {
        std::string_view title = in.String(in.Left());
        page.Text.reserve(title.size() + 1);
        page.Text.append(title).append(1, '\n');
        page.TitleLength = static_cast<uint32_t>(title.size());
    }
    for (Page& page : index.m_pages)
        page.TextLength = static_cast<uint32_t>(in.Number((uint32_t { 1 } << 30) - 1));
    for (Page& page : index.m_pages) {
        for (uint32_t& words : page.FieldWords)
            words = static_cast<uint32_t>(in.Number(UINT32_MAX));
    }
    auto wrongSize = std::find_if(index.m_pages.begin(), index.m_pages.end(),
        [](const Page& page) { return page.Text.size() > page.TextLength; });
    if (in.Failed() || wrongSize != index.m_pages.end()) {
        whyNot = "its pages' sizes are wrong";
        return std::nullopt;
    }
    // Each term takes three bytes at least.
    uint64_t termCount = in.Number(std::min<uint64_t>(in.Left() / 3, UINT32_MAX));
    index.m_terms.resize(termCount);
    std::vector<size_t> shared(termCount);
    for (size_t& length : shared)
        length = in.Number(UINT32_MAX);
    std::string previous;
    for (uint64_t i = 0; i < termCount && !in.Failed(); ++i) {
        std::string_view rest = in.Until(KeyEnd);
        if (shared[i] > previous.size() || index.m_keys.size() + shared[i] + rest.size() > UINT32_MAX) {
            whyNot = "its words do not hold together";
            return std::nullopt;
        }
        previous.resize(shared[i]);
        previous.append(rest);
        Term& term = index.m_terms[i];
        term.KeyOffset = static_cast<uint32_t>(index.m_keys.size());
        term.KeyLength = static_cast<uint32_t>(previous.size());
        index.m_keys += previous;
    }
    for (Term& term : index.m_terms)
        term.PageCount = static_cast<uint32_t>(in.Number(pageCount));
    std::string_view pageSteps = in.String(in.Left());
    std::string_view counts = in.Bytes(in.Left());
    if (in.Failed()) {
        whyNot = "its sizes do not add up";
        return std::nullopt;
    }
    if (!index.JoinPostingStreams(pageSteps, counts)) {
        whyNot = "its word lists point outside its pages";
        return std::nullopt;
    }
    decltype(unpacked)().swap(unpacked);
    index.m_book = std::move(book);
    if (stop.stop_requested())
        return std::nullopt;
    for (const auto& page : index.m_pages) {
        for (size_t field = 0; field < page.FieldWords.size(); ++field)
            index.m_averageFieldWords[field] += page.FieldWords[field] / static_cast<double>(index.m_pages.size());
    }
    return index;
}

// The postings as searches read them (see IndexBuilder.cpp), made from the
// stored streams of page steps and count classes, which finds where each
// term's postings lie. Everything is checked so a search can trust it: the
// keys in order, every number against what is left of its stream, every
// page within the index, every count no larger than its page's text, as
// many pages as each term says, and both streams used up exactly.
bool BookIndex::JoinPostingStreams(std::string_view pageSteps, std::string_view counts)
{
    // Each page of a word takes a byte at least of either stream.
    uint64_t total = 0;
    for (const Term& term : m_terms)
        total += term.PageCount;
    if (total > pageSteps.size() || total > counts.size())
        return false;
    // Every count class a page's text can hold, as counts: a larger one lies.
    constexpr uint32_t LargestClass = 30;
    constexpr size_t LongestPosting = 20;
    const auto* step = reinterpret_cast<const uint8_t*>(pageSteps.data());
    const uint8_t* stepsEnd = step + pageSteps.size();
    const auto* symbol = reinterpret_cast<const uint8_t*>(counts.data());
    const uint8_t* symbolsEnd = symbol + counts.size();
    // A page takes about as many bytes as it took in the streams, a little
    // more where its step needs another bit: grown as needed beyond that.
    m_postings.resize(pageSteps.size() + counts.size() + static_cast<size_t>(total) / 2 + LongestPosting);
    size_t written = 0;
    const auto pageCount = static_cast<uint32_t>(m_pages.size());
    // The pages' text lengths side by side, which stay in the cache where the pages would not.
    std::vector<uint32_t> textLengths(m_pages.size());
    for (size_t i = 0; i < m_pages.size(); ++i)
        textLengths[i] = m_pages[i].TextLength;
    for (size_t t = 0; t < m_terms.size(); ++t) {
        Term& term = m_terms[t];
        if (t > 0 && !(KeyOf(m_terms[t - 1]) < KeyOf(term)))
            return false;
        term.PostingsOffset = written;
        uint32_t page = NoPage;
        for (uint32_t p = 0; p < term.PageCount; ++p) {
            uint32_t distance = 0, classes = 0;
            if (!ReadCheckedVarint(step, stepsEnd, distance) || !ReadCheckedVarint(symbol, symbolsEnd, classes))
                return false;
            // Past the last page, or wrapped around past 2^32.
            uint32_t next = page + distance + 1;
            if (next >= pageCount || (page != NoPage && next <= page))
                return false;
            // Most words of most pages stand once in the body, which any page's text holds.
            FieldCounts fields { 0, 0, 1 };
            if (classes != 1) {
                uint32_t limit = textLengths[next];
                for (size_t field = BodyField + 1; field-- > 0; classes /= CountClasses) {
                    uint32_t countClass = classes % CountClasses;
                    if (countClass > LargestClass)
                        return false;
                    fields[field] = CountOfClass(countClass);
                    if (fields[field] > limit)
                        return false;
                }
                if (classes != 0 || (fields[0] | fields[1] | fields[2]) == 0)
                    return false;
            }
            if (m_postings.size() - written < LongestPosting)
                m_postings.resize(m_postings.size() * 2);
            uint8_t* at = m_postings.data() + written;
            AppendPostingAt(at, next - page, fields);
            written = static_cast<size_t>(at - m_postings.data());
            page = next;
        }
        term.PostingsLength = static_cast<uint32_t>(written - term.PostingsOffset);
    }
    m_postings.resize(written);
    m_postingsBegin = 0;
    m_postingsEnd = written;
    return step == stepsEnd && symbol == symbolsEnd;
}

}
