// The index as a book stores it, written at pack time and read back by
// every reader of the book. Every number and length read is checked against
// what is left and what it points into, and every word's postings are read
// through once before the index is trusted, so a damaged or lying stored
// index is refused as a whole and never read out of bounds.
//
// Layout, every number a varint:
//   magic, format version, folding table stamp (two halves),
//   page count, then per page: path, title, text length, the three field
//   word counts (each string as its length then its bytes),
//   term count, then per term: key length, postings length, page count,
//   the keys one after another, the postings one after another.

#include "BookIndex.h"
#include "IndexCoding.h"

#include "Book.h"
#include "CodePage.h"

#include <unordered_map>

namespace quire::search {

namespace {

constexpr std::string_view Magic = "quire search index\n";
constexpr uint32_t FormatVersion = 2;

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
bool ReadCheckedVarint(const uint8_t*& at, const uint8_t* end, uint32_t& value)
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

}

uint64_t FoldingTableStamp();

std::string BookIndex::Stored() const
{
    std::string out(Magic);
    AppendNumber(out, FormatVersion);
    AppendNumber(out, FoldingTableStamp());
    AppendNumber(out, m_pages.size());
    for (const auto& page : m_pages) {
        AppendString(out, page.Path);
        AppendString(out, page.Title());
        AppendNumber(out, page.TextLength);
        for (uint32_t words : page.FieldWords)
            AppendNumber(out, words);
    }
    AppendNumber(out, m_terms.size());
    for (const auto& term : m_terms) {
        AppendNumber(out, term.KeyLength);
        AppendNumber(out, term.PostingsLength);
        AppendNumber(out, term.PageCount);
    }
    out.append(m_keys);
    out.append(reinterpret_cast<const char*>(m_postings.data()), m_postings.size());
    return out;
}

std::optional<BookIndex> BookIndex::FromStored(std::string_view bytes, const EntryOfPath& entryOf, std::string& whyNot,
    PageBytesOfEntry pageBytes)
{
    StoredReader in(bytes);
    if (in.Bytes(Magic.size()) != Magic) {
        whyNot = "it is not a search index";
        return std::nullopt;
    }
    if (in.Number(UINT32_MAX) != FormatVersion || in.Number(UINT64_MAX) != FoldingTableStamp()) {
        whyNot = "it was written by another version of Quire";
        return std::nullopt;
    }
    BookIndex index;
    // Each page takes some bytes at least: a count beyond what is left lies.
    uint64_t pageCount = in.Number(std::min<uint64_t>(in.Left(), UINT32_MAX - 1));
    index.m_pages.reserve(pageCount);
    for (uint64_t i = 0; i < pageCount && !in.Failed(); ++i) {
        Page page;
        page.Path = std::string(in.String(in.Left()));
        page.Text = std::string(in.String(in.Left()));
        page.TitleLength = static_cast<uint32_t>(page.Text.size());
        page.Text += '\n';
        page.TextLength = static_cast<uint32_t>(in.Number(UINT32_MAX));
        for (uint32_t& words : page.FieldWords)
            words = static_cast<uint32_t>(in.Number(UINT32_MAX));
        std::optional<size_t> entry = entryOf(page.Path);
        if (in.Failed() || !entry || page.Text.size() > page.TextLength || page.TextLength >= (uint32_t { 1 } << 30)) {
            whyNot = "its page " + page.Path + " is not one of the book's, or its sizes are wrong";
            return std::nullopt;
        }
        page.Entry = *entry;
        index.m_pages.push_back(std::move(page));
    }
    uint64_t termCount = in.Number(std::min<uint64_t>(in.Left(), UINT32_MAX));
    index.m_terms.reserve(termCount);
    uint64_t keyBytes = 0, postingBytes = 0;
    for (uint64_t i = 0; i < termCount && !in.Failed(); ++i) {
        Term term;
        term.KeyLength = static_cast<uint32_t>(in.Number(in.Left()));
        term.PostingsLength = static_cast<uint32_t>(in.Number(in.Left()));
        term.PageCount = static_cast<uint32_t>(in.Number(pageCount));
        term.KeyOffset = static_cast<uint32_t>(keyBytes);
        term.PostingsOffset = postingBytes;
        keyBytes += term.KeyLength;
        postingBytes += term.PostingsLength;
        index.m_terms.push_back(term);
    }
    index.m_keys = std::string(in.Bytes(keyBytes));
    std::string_view postings = in.Bytes(postingBytes);
    if (in.Failed() || in.Left() != 0 || keyBytes > UINT32_MAX) {
        whyNot = "its sizes do not add up";
        return std::nullopt;
    }
    index.m_postings.assign(postings.begin(), postings.end());
    index.m_pageBytes = std::move(pageBytes);
    if (!index.PostingsAreSound()) {
        whyNot = "its word lists point outside its pages";
        return std::nullopt;
    }
    for (const auto& page : index.m_pages) {
        for (size_t field = 0; field < page.FieldWords.size(); ++field)
            index.m_averageFieldWords[field] += page.FieldWords[field] / static_cast<double>(index.m_pages.size());
    }
    return index;
}

// Every term's postings read through: pages in order and within the index,
// offsets within their page's text, as many pages as the term says, and the
// keys in order, so a search can trust them.
bool BookIndex::PostingsAreSound() const
{
    for (size_t t = 0; t < m_terms.size(); ++t) {
        const Term& term = m_terms[t];
        if (t > 0 && !(KeyOf(m_terms[t - 1]) < KeyOf(term)))
            return false;
        const uint8_t* at = m_postings.data() + term.PostingsOffset;
        const uint8_t* end = at + term.PostingsLength;
        uint64_t page = NoPage;
        uint32_t pagesSeen = 0;
        while (at < end) {
            uint32_t delta = 0;
            if (!ReadCheckedVarint(at, end, delta) || delta == 0)
                return false;
            page = (page + delta) & 0xFFFFFFFFu;
            if (page >= m_pages.size())
                return false;
            ++pagesSeen;
            uint64_t offset = 0;
            bool more = true;
            while (more) {
                uint32_t value = 0;
                if (!ReadCheckedVarint(at, end, value))
                    return false;
                offset += value >> 2;
                more = (value & 1) != 0;
                if (offset >= m_pages[page].TextLength)
                    return false;
            }
        }
        if (pagesSeen != term.PageCount)
            return false;
    }
    return true;
}

}
