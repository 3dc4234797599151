#pragma once

// The search over every page of a book: an index of the words of each
// page's visible text, built once from the book's entries and kept in
// memory. Building reads the book through the entry reader only, so it may
// run on a worker thread while the viewer serves the same book; a built
// index never changes, and any number of threads may search it at once.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ArchiveFormat.h"
#include "PageText.h"
#include "SearchWords.h"

namespace quire {
struct Book;
}

namespace quire::search {

// Memory for a large block written at once: in the system's large pages
// where it gives them on request, so filling it takes a few faults, not
// one for every 4 KiB. FreeLarge takes the size AllocateLarge was given.
void* AllocateLarge(size_t bytes);
void FreeLarge(void* at, size_t bytes) noexcept;

// Gives a vector's new elements no value, as UnclearedAllocator does, from
// the system's large pages where it gives them.
template <typename T>
struct UninitializedAllocator : UnclearedAllocator<T> {
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    T* allocate(size_t count) { return static_cast<T*>(AllocateLarge(count * sizeof(T))); }
    void deallocate(T* at, size_t count) noexcept { FreeLarge(at, count * sizeof(T)); }
};

// A stretch of a snippet to show marked: bytes [Begin, End) of its text.
struct MarkedRange {
    size_t Begin = 0;
    size_t End = 0;
    bool operator==(const MarkedRange&) const = default;
};

// A few lines of a page around the words found, as plain UTF-8 text and
// the ranges of it that are the words, so each front end marks them its way.
struct Snippet {
    std::string Text;
    std::vector<MarkedRange> Marks;
};

struct SearchHit {
    // The entry's number in the book and its path as the browser asks for
    // it ("/chapters/one.html"), in UTF-8.
    size_t Entry = 0;
    std::string Path;
    // The page's <title>; empty when it has none.
    std::string Title;
    Snippet Excerpt;
};

struct SearchResults {
    // The best hits first, at most as many as asked for.
    std::vector<SearchHit> Hits;
    // Every page that holds all the words.
    size_t MatchCount = 0;
};

struct BuildProgress {
    size_t PagesDone = 0;
    size_t PageCount = 0;
};
using ProgressCallback = std::function<void(const BuildProgress&)>;
using WarningCallback = std::function<void(const std::string& text)>;

// Where a book keeps the index its packer stored: a hidden name, which no
// author's file can have since hidden files are never packed from a folder.
inline constexpr std::string_view StoredIndexPath = "/.quire/search-index";

class BookIndex {
public:
    BookIndex() = default;
    // The postings are found by where they lie in the index's own bytes.
    BookIndex(BookIndex&&) = default;
    BookIndex& operator=(BookIndex&&) = default;

    // Every page of the book: the entries whose path ends in ".html" or
    // ".htm", each path once. Calls onProgress after each page, on the
    // calling thread; gives nothing when stop is requested before the end.
    // A page the book cannot give throws the entry reader's BookError.
    // A book that stores its index gives it at once, reading its pages again
    // for snippets (the book must outlive the index); one whose stored index
    // cannot be used is indexed as any other, after onWarning (by default a
    // GLib warning) says why.
    static std::optional<BookIndex> Build(const Book&, const ProgressCallback& onProgress = {}, std::stop_token stop = {},
        const WarningCallback& onWarning = {});
    // The index may read the book's pages again: a book that goes away at
    // once cannot be given.
    static std::optional<BookIndex> Build(const Book&&, const ProgressCallback& = {}, std::stop_token = {},
        const WarningCallback& = {}) = delete;

    // The index as a book stores it, and back. The stored form keeps what
    // ranking needs (words, how often each page holds each in its title,
    // headings and body, titles, field lengths), compressed, but not the
    // pages' text nor where on a page a word stands: that is found again in
    // the text of the pages a query ranks closely or shows, read again
    // through the book's PageBytes, so a query reads only a few pages. Nor
    // does it keep the pages' paths: each page is its entry number in the
    // book, its path taken from the book's table when a query needs it.
    // Reading gives nothing, with the reason in whyNot, for bytes that are
    // not an index this version wrote or that do not hold together, or whose
    // pages are not the book's pages (an entry past the book's end, or one
    // that is not a page). Without PageBytes, or for a page that no longer
    // reads as it did, hits come without a snippet.
    std::string Stored() const;
    // The stored form's parts before compression, named, in the order they
    // are stored: what a benchmark weighs.
    struct StoredPart {
        std::string Name;
        std::string Bytes;
    };
    std::vector<StoredPart> StoredParts() const;
    // The bytes of an entry of the book; may throw. Called from whichever
    // thread searches, so it must be safe to call from several at once.
    using PageBytesOfEntry = std::function<std::string(size_t entry)>;
    // What a stored index is read against: the book that holds it, which
    // must outlive the index. Each function may be called from several
    // threads at once.
    struct StoredBook {
        size_t EntryCount = 0;
        // Whether the entry's path names a page (IsPagePath).
        std::function<bool(size_t entry)> IsPage;
        // The entry's path as the browser asks for it, in UTF-8.
        std::function<std::string(size_t entry)> PathOf;
        PageBytesOfEntry PageBytes;
    };
    // stop, when requested, abandons the reading, which then gives nothing
    // and leaves whyNot empty.
    static std::optional<BookIndex> FromStored(std::string_view bytes, StoredBook book, std::string& whyNot,
        std::stop_token stop = {});

    // The pages holding every word of the query, best first, with snippets
    // for the first maxHits of them. Words match regardless of case and
    // accents; the last one by prefix unless the query ends in a blank.
    SearchResults Search(std::string_view utf8Query, size_t maxHits = SIZE_MAX) const;

    size_t PageCount() const { return m_pages.size(); }
    size_t WordCount() const { return m_terms.size(); }
    // How many pages each word is on, summed over the words.
    size_t PostingCount() const;
    // The bytes of the pages' text kept in memory for snippets (none for a
    // stored index, which reads its pages again).
    size_t TextBytes() const;
    // What the index holds in memory, text included, as far as it counts it.
    size_t MemoryBytes() const;

private:
    friend class IndexBuilder;

    struct Page {
        size_t Entry = 0;
        // Empty for a stored index's page, whose path the book's table holds.
        std::string Path;
        // The title, a line feed, then the body text; of a stored index,
        // only the title and its line feed, the body read again when needed.
        std::string Text;
        uint32_t TitleLength = 0;
        // The whole text's length, which offsets stay within.
        uint32_t TextLength = 0;
        // How many words the title, the headings and the rest of the body hold.
        std::array<uint32_t, 3> FieldWords {};

        std::string_view Title() const { return std::string_view(Text).substr(0, TitleLength); }
        uint32_t BodyStart() const { return TitleLength + 1; }
    };
    struct Term {
        uint32_t KeyOffset = 0;
        uint32_t KeyLength = 0;
        uint64_t PostingsOffset = 0;
        uint32_t PostingsLength = 0;
        uint32_t PageCount = 0;
    };

    // The page's path: its own, or of a stored index, its entry's in the book.
    std::string_view PathOf(const Page& page, std::string& storage) const
    {
        if (!page.Path.empty() || !m_book.PathOf)
            return page.Path;
        storage = m_book.PathOf(page.Entry);
        return storage;
    }
    std::string_view KeyOf(const Term& term) const { return std::string_view(m_keys).substr(term.KeyOffset, term.KeyLength); }
    // The terms a query word stands for: itself, or every word it begins.
    std::pair<size_t, size_t> TermRange(const std::string& word, bool prefix) const;
    // Makes the postings from a stored index's streams of page steps and
    // count classes, checking them and finding where each term's lie; false
    // for streams that do not hold together.
    bool JoinPostingStreams(std::string_view pageSteps, std::string_view counts);
    // The page's whole text: the kept one, or read again from the book;
    // nothing when it cannot be read as it was indexed.
    std::optional<std::string> FullTextOf(const Page&) const;

    // The fields a page's words are ranked by, weighted each its own way.
    enum Field { TitleField, HeadingField, BodyField };
    std::vector<Page> m_pages;
    // The average of each field's words over the pages.
    std::array<double, 3> m_averageFieldWords {};
    std::vector<Term> m_terms;
    std::string m_keys;
    // Every term's postings, one after another, at [m_postingsBegin, m_postingsEnd).
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> m_postings;
    size_t m_postingsBegin = 0;
    size_t m_postingsEnd = 0;
    // A stored index's book; empty for one built in memory.
    StoredBook m_book;

    friend class QueryRun;
};

// Whether a path names a page: it ends in ".html" or ".htm", in any case.
bool IsPagePath(std::string_view path);

// Builds an index page by page; BookIndex::Build drives it over a book, and
// tests and the fuzz target hand it pages directly.
class IndexBuilder {
public:
    IndexBuilder();
    ~IndexBuilder();
    IndexBuilder(const IndexBuilder&) = delete;
    IndexBuilder& operator=(const IndexBuilder&) = delete;

    // A page whose bytes are not text is left out; of a long page, only its
    // first 16 MiB are read. Pages come in the order of their entries, each
    // entry once, as the stored form numbers them; another order throws
    // std::invalid_argument.
    void AddPage(size_t entry, std::string utf8Path, std::string_view pageBytes);
    BookIndex Finish();

    // The text a page is indexed by, or nothing for bytes that are not text:
    // the title, a line feed, then the body, with where its headings lie.
    static std::optional<PageText> IndexedText(std::string_view pageBytes);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}
