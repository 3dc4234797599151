#include "BookIndex.h"
#include "IndexCoding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace quire::search {
namespace {

struct TestPage {
    const char* Path;
    std::string Html;
};

BookIndex IndexOf(const std::vector<TestPage>& pages)
{
    IndexBuilder builder;
    for (size_t i = 0; i < pages.size(); ++i)
        builder.AddPage(i, pages[i].Path, pages[i].Html);
    return builder.Finish();
}

// The book a stored index of these pages is read against: each page its
// entry, read through pageBytes.
BookIndex::StoredBook BookOf(const std::vector<TestPage>& pages, BookIndex::PageBytesOfEntry pageBytes = {})
{
    BookIndex::StoredBook book;
    book.EntryCount = pages.size();
    book.IsPage = [&pages](size_t entry) { return IsPagePath(pages.at(entry).Path); };
    book.PathOf = [&pages](size_t entry) { return std::string(pages.at(entry).Path); };
    book.PageBytes = std::move(pageBytes);
    return book;
}

std::vector<std::string> PathsFound(const BookIndex& index, const std::string& query)
{
    std::vector<std::string> paths;
    for (const auto& hit : index.Search(query).Hits)
        paths.push_back(hit.Path);
    return paths;
}

std::string Repeated(const std::string& text, size_t times)
{
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

std::vector<std::string> MarkedWords(const Snippet& snippet)
{
    std::vector<std::string> words;
    for (const auto& mark : snippet.Marks)
        words.push_back(snippet.Text.substr(mark.Begin, mark.End - mark.Begin));
    return words;
}

TEST(BookIndex, RanksTitleThenHeadingsThenFrequencyAndCloseness)
{
    BookIndex index = IndexOf({
        { "/often.html", "<title>Often</title><p>kettle kettle kettle kettle and the water</p>" },
        { "/once.html", "<title>Once</title><p>a kettle boils the water</p>" },
        { "/heading.html", "<title>Heading</title><h2>The kettle</h2><p>water</p>" },
        { "/title.html", "<title>Kettle care</title><p>rinse the kettle, not the water</p>" },
        { "/none.html", "<title>None</title><p>water only</p>" },
        { "/far.html", "<title>Far</title><p>kettle " + Repeated("far ", 400) + " water</p>" },
    });
    EXPECT_EQ(PathsFound(index, "kettle"),
        (std::vector<std::string> { "/title.html", "/heading.html", "/often.html", "/once.html", "/far.html" }));
    // Both words in one sentence beat the same words a page apart.
    auto both = PathsFound(index, "kettle water");
    ASSERT_EQ(both.size(), 5u);
    EXPECT_EQ(both[0], "/title.html");
    EXPECT_EQ(both[1], "/heading.html");
    EXPECT_LT(std::find(both.begin(), both.end(), "/once.html"), std::find(both.begin(), both.end(), "/far.html"));
}

TEST(BookIndex, TheTitleThatIsTheQueryAndThePageDefiningAnIdentifierComeFirst)
{
    BookIndex index = IndexOf({
        { "/whatsnew.html", "<title>What's new</title><p>" + Repeated("asyncio.gather is faster. ", 5) + "</p>" },
        { "/tasks.html", "<title>Coroutines and Tasks</title><p>Running tasks at once.</p><dl><dt>asyncio.gather(*aws)</dt>"
                         "<dd>Run the awaitable objects in the aws sequence concurrently, and many more words than the others "
                         "hold, so that the page is long.</dd></dl>" },
        { "/gather.html", "<title>Gather</title><p>The gather function of the old library; gather, gather.</p>" },
    });
    EXPECT_EQ(PathsFound(index, "asyncio.gather"), (std::vector<std::string> { "/tasks.html", "/whatsnew.html" }));
    EXPECT_EQ(PathsFound(index, "gather"), (std::vector<std::string> { "/gather.html", "/tasks.html", "/whatsnew.html" }));
    EXPECT_EQ(PathsFound(index, "tasks"), (std::vector<std::string> { "/tasks.html" }));
}

// A page whose file is named by the query's rarer words is the one that
// defines it; a name made of the word every page holds names nothing.
TEST(BookIndex, APageNamedByTheRareWordsOfTheQueryRanksAmongTheDefiningOnes)
{
    std::vector<TestPage> pages {
        { "/ref/sqlite3.html", "<title>Connection handle</title><h2>sqlite3</h2><p>sqlite3 sqlite3_open sqlite3_close sqlite3</p>" },
        { "/ref/config.html", "<title>Options</title><dl><dt>SQLITE_CONFIG</dt><dd>sqlite3_open sqlite3</dd></dl><h3>sqlite3_open</h3>" },
        { "/ref/open.html", "<title>Opening a connection</title><p>int sqlite3_open(const char*); sqlite3</p>" },
        { "/ref/open-notes.html", "<title>Notes</title><p>sqlite3_open sqlite3 sqlite3_open</p>" },
        { "/ref/close.html", "<title>Closing</title><p>sqlite3_close sqlite3</p>" },
        { "/ref/misc.html", "<title>Misc</title><p>sqlite3 and the rest</p>" },
    };
    BookIndex index = IndexOf(pages);
    struct Case {
        const char* query;
        std::vector<std::string> paths;
    };
    for (const Case& c : std::vector<Case> {
             { "sqlite3_open ", { "/ref/open.html", "/ref/config.html", "/ref/open-notes.html", "/ref/sqlite3.html" } },
             { "sqlite3_close ", { "/ref/close.html", "/ref/sqlite3.html" } },
         })
        EXPECT_EQ(PathsFound(index, c.query), c.paths) << c.query;
}

TEST(BookIndex, EveryWordMustOccurAndTheLastMatchesAsAPrefix)
{
    BookIndex index = IndexOf({
        { "/a.html", "<p>Asyncio runs coroutines</p>" },
        { "/b.html", "<p>async and await</p>" },
        { "/c.html", "<meta charset=utf-8><p>caf\xC3\xA9 au lait</p>" },
        { "/d.html", "<p>CAFE NOIR</p>" },
    });
    struct Case {
        const char* query;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        // The page holding the typed word itself before the one holding only a longer word.
        { "async", { "/b.html", "/a.html" } },
        { "async ", { "/b.html" } },
        { "ASYNCIO coroutines", { "/a.html" } },
        { "async coroutines await", {} },
        // The shorter page first.
        { "cafe", { "/d.html", "/c.html" } },
        { "caf\xC3\xA9 lait", { "/c.html" } },
        { "await", { "/b.html" } },
        { "", {} },
        { "p", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathsFound(index, c.query), c.paths) << "'" << c.query << "'";
}

TEST(BookIndex, AJoinedIdentifierMatchesWholeFirstAndByItsPartsOnlyWhereNoPageHoldsItWhole)
{
    BookIndex index = IndexOf({
        { "/whole.html", "<p>Use QuerySet.select_related() to follow keys.</p>" },
        { "/parts.html", "<p>Select the related objects.</p>" },
        { "/gather.html", "<p>await asyncio.gather(a, b)</p>" },
        { "/std.html", "<p>std::vector and std-vector and pg_stat_activity</p>" },
        { "/apart.html", "<p>the activity of pg stat</p>" },
    });
    struct Case {
        const char* query;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        { "select_related", { "/whole.html" } },
        { "queryset.select_related ", { "/whole.html" } },
        { "select_rel", { "/whole.html" } },
        // Parts apart: the shorter page first.
        { "select related", { "/parts.html", "/whole.html" } },
        { "asyncio.gather", { "/gather.html" } },
        { "gather", { "/gather.html" } },
        { "STD::VECTOR ", { "/std.html" } },
        { "std-vector ", { "/std.html" } },
        { "std.vector ", { "/std.html" } },
        { "pg_stat_activity", { "/std.html" } },
        { "stat_activity ", { "/std.html" } },
        // Held whole by no page: the parts are looked for.
        { "related.select ", { "/parts.html", "/whole.html" } },
        { "activity_stat ", { "/apart.html", "/std.html" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathsFound(index, c.query), c.paths) << "'" << c.query << "'";
    auto results = index.Search("select_related");
    ASSERT_EQ(results.Hits.size(), 1u);
    EXPECT_EQ(MarkedWords(results.Hits[0].Excerpt), (std::vector<std::string> { "select", "related" }));
}

// Serial numbers, versions and dates are joined numbers: kept whole and by the
// runs that do not cut between two of their numbers, and still found by any
// piece a reader types.
TEST(BookIndex, JoinedNumbersAreKeptWholeAndFoundByTheirPieces)
{
    struct Count {
        const char* text;
        size_t words;
    };
    const Count counts[] = {
        // r, 1, 2, 3, 1-2-3 and the whole; no "r-1", "1-2", "r-1-2", "2-3", ...
        { "<p>R-1-2-3</p>", 6 },
        // a, 1, 2, b; a-1-2, 1-2, 1-2-b, a-1-2-b; not a-1 or 2-b, which cut 1-2.
        { "<p>a-1-2-b</p>", 8 },
        // Words alone: every run, as before.
        { "<p>select_related_objects</p>", 6 },
    };
    for (const auto& c : counts)
        EXPECT_EQ(IndexOf({ { "/p.html", c.text } }).WordCount(), c.words) << c.text;

    BookIndex index = IndexOf({
        { "/serial.html", "<p>Requirement R-09770-17828-12612 holds since 2013-08-01.</p>" },
        { "/other.html", "<p>Nothing joined: 17828 and 2013 apart.</p>" },
    });
    struct Case {
        const char* query;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        { "r-09770-17828-12612 ", { "/serial.html" } },
        { "r-09770", { "/serial.html" } },
        { "17828-12612 ", { "/serial.html" } },
        { "2013-08-01 ", { "/serial.html" } },
        { "2013-08", { "/serial.html" } },
        { "17828 ", { "/other.html", "/serial.html" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathsFound(index, c.query), c.paths) << "'" << c.query << "'";
}

TEST(BookIndex, NamesAreFoundSpelledInPlainLatinAndSentencesWithoutSpacesByAWordInside)
{
    BookIndex index = IndexOf({
        { "/names.html", "<meta charset=utf-8><p>S\xC3\xB8rensen, \xC5\x81ukasz, Stra\xC3\x9F" "e, \xC4\xB0stanbul</p>" },
        // "I live in Tokyo." and "Thai is easy." and "Hello." in Korean.
        { "/ja.html", "<meta charset=utf-8><p>\xE7\xA7\x81\xE3\x81\xAF\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAB\xE4\xBD\x8F\xE3\x82\x93\xE3\x81\xA7\xE3\x81\x84\xE3\x81\xBE\xE3\x81\x99\xE3\x80\x82</p>" },
        { "/th.html", "<meta charset=utf-8><p>\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2\xE0\xB8\x87\xE0\xB9\x88\xE0\xB8\xB2\xE0\xB8\xA2</p>" },
        { "/ko.html", "<meta charset=utf-8><p>\xEC\x95\x88\xEB\x85\x95\xED\x95\x98\xEC\x84\xB8\xEC\x9A\x94</p>" },
    });
    struct Case {
        const char* query;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        { "sorensen lukasz strasse istanbul", { "/names.html" } },
        { "S\xC3\xB8rensen \xC5\x81ukasz Stra\xC3\x9F" "e \xC4\xB0stanbul ", { "/names.html" } },
        // Tokyo; live; Tokyo in a sentence other than the page's.
        { "\xE6\x9D\xB1\xE4\xBA\xAC", { "/ja.html" } },
        { "\xE4\xBD\x8F\xE3\x82\x93\xE3\x81\xA7 ", { "/ja.html" } },
        { "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xB8\xE8\xA1\x8C\xE3\x81\x8F ", {} },
        // Thai; easy (a tone mark inside); Korean.
        { "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2 ", { "/th.html" } },
        { "\xE0\xB8\x87\xE0\xB9\x88\xE0\xB8\xB2\xE0\xB8\xA2 ", { "/th.html" } },
        { "\xED\x95\x98\xEC\x84\xB8 ", { "/ko.html" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathsFound(index, c.query), c.paths) << "'" << c.query << "'";
    auto tokyo = index.Search("\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAB ");
    ASSERT_EQ(tokyo.Hits.size(), 1u);
    EXPECT_EQ(MarkedWords(tokyo.Hits[0].Excerpt), (std::vector<std::string> { "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAB" }));
}

TEST(BookIndex, PagesWhoseBytesAreNotTextAreLeftOut)
{
    std::string utf16 = "\xFF\xFE";
    for (char c : std::string("<p>kettle</p>"))
        utf16 += std::string { c, '\0' };
    BookIndex index = IndexOf({
        { "/picture.html", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR kettle", 22) },
        { "/undecodable.html", "<meta charset=utf-8><p>kettle " + std::string(200, '\xFF') + "</p>" },
        { "/utf16.html", utf16 },
        { "/text.html", "<p>kettle</p>" },
    });
    EXPECT_EQ(PathsFound(index, "kettle"), (std::vector<std::string> { "/utf16.html", "/text.html" }));
    EXPECT_EQ(index.PageCount(), 2u);
}

// The stored form reads back as the same index, its snippets made from the
// pages read again; any cut or changed byte of it gives either an index that
// searches safely or a refusal, never a fault.
TEST(BookIndex, TheStoredFormReadsBackAndDamageIsRefused)
{
    std::vector<TestPage> pages {
        { "/a.html", "<title>Kettles</title><p>asyncio.gather and the kettle</p>" },
        { "/b.html", "<meta charset=utf-8><h2>Caf\xC3\xA9</h2><p>kettle water \xE6\x9D\xB1\xE4\xBA\xAC</p>" },
    };
    BookIndex index = IndexOf(pages);
    std::string stored = index.Stored();
    EXPECT_EQ(stored.find("kettle water"), std::string::npos) << "the stored form keeps no page text";
    std::string whyNot;
    std::vector<size_t> pagesRead;
    auto pageBytes = [&](size_t entry) {
        pagesRead.push_back(entry);
        return pages.at(entry).Html;
    };
    std::optional<BookIndex> back = BookIndex::FromStored(stored, BookOf(pages, pageBytes), whyNot);
    ASSERT_TRUE(back) << whyNot;
    EXPECT_EQ(back->TextBytes(), std::string("Kettles\n\n").size());
    for (const char* query : { "kettle", "cafe", "asyncio.gather", "\xE6\x9D\xB1\xE4\xBA\xAC", "water kett" }) {
        auto read = back->Search(query);
        auto built = index.Search(query);
        EXPECT_EQ(PathsFound(*back, query), PathsFound(index, query)) << query;
        for (size_t i = 0; i < read.Hits.size() && i < built.Hits.size(); ++i) {
            EXPECT_EQ(read.Hits[i].Title, built.Hits[i].Title) << query;
            EXPECT_EQ(read.Hits[i].Excerpt.Text, built.Hits[i].Excerpt.Text) << query;
            EXPECT_EQ(read.Hits[i].Excerpt.Marks, built.Hits[i].Excerpt.Marks) << query;
        }
    }
    // Only the pages shown are read again.
    pagesRead.clear();
    EXPECT_EQ(back->Search("kettle", 1).Hits.size(), 1u);
    EXPECT_EQ(pagesRead.size(), 1u);
    // A page that no longer reads as it was indexed, or cannot be read, is
    // found without a snippet rather than with one pointing elsewhere.
    pages[1].Html = "<h2>Changed</h2><p>other words entirely, kettle</p>";
    auto changed = back->Search("cafe");
    ASSERT_EQ(changed.Hits.size(), 1u);
    EXPECT_EQ(changed.Hits[0].Excerpt.Text, "");
    std::optional<BookIndex> unreadable = BookIndex::FromStored(stored, BookOf(pages, [](size_t) -> std::string {
        throw std::runtime_error("the entry is damaged");
    }), whyNot);
    ASSERT_TRUE(unreadable) << whyNot;
    auto found = unreadable->Search("kettle");
    ASSERT_EQ(found.Hits.size(), 2u);
    EXPECT_EQ(found.Hits[0].Title, "Kettles");
    EXPECT_EQ(found.Hits[0].Excerpt.Text, "");

    for (size_t cut = 0; cut < stored.size(); ++cut)
        EXPECT_FALSE(BookIndex::FromStored(std::string_view(stored).substr(0, cut), BookOf(pages), whyNot)) << cut;
    for (size_t at = 0; at < stored.size(); ++at) {
        for (int value : { 0x00, 0x7F, 0x80, 0xFF }) {
            std::string damaged = stored;
            damaged[at] = static_cast<char>(value);
            if (auto read = BookIndex::FromStored(damaged, BookOf(pages), whyNot))
                read->Search("kettle");
        }
    }
    // Pages that are not the book's: an entry past its end, one that is not
    // a page, and a book whose entries are all elsewhere.
    struct WrongBook {
        const char* What;
        std::vector<TestPage> Book;
        const char* Why;
    };
    for (const WrongBook& wrong : std::vector<WrongBook> {
             { "one entry short", { pages[0] }, "entry 1," },
             { "a picture for a page", { pages[0], { "/b.png", "" } }, "entry 1," },
             { "a folder of no pages", { { "/a.css", "" }, { "/b.js", "" } }, "entry 0," },
             { "no entries", {}, "entry 0," },
         }) {
        EXPECT_FALSE(BookIndex::FromStored(stored, BookOf(wrong.Book), whyNot)) << wrong.What;
        EXPECT_NE(whyNot.find(wrong.Why), std::string::npos) << wrong.What << ": " << whyNot;
        EXPECT_NE(whyNot.find("not one of the book's pages"), std::string::npos) << wrong.What << ": " << whyNot;
    }
    // An index an earlier version stored (format 2, which kept every word's
    // places; 3, which named its pages by path; 4, which kept every count
    // exactly, in one stream with the pages) is refused as such, so its
    // book is indexed in memory.
    for (char version : { '\x02', '\x03', '\x04' }) {
        std::string older = stored;
        older[std::string_view("quire search index\n").size()] = version;
        EXPECT_FALSE(BookIndex::FromStored(older, BookOf(pages), whyNot));
        EXPECT_NE(whyNot.find("another version"), std::string::npos) << whyNot;
    }
}

// The stored form numbers pages by their entries, in order: a page that does
// not come after the one before is refused at once.
TEST(BookIndex, PagesComeInTheOrderOfTheirEntries)
{
    IndexBuilder builder;
    builder.AddPage(3, "/c.html", "<p>kettle</p>");
    EXPECT_THROW(builder.AddPage(3, "/again.html", "<p>kettle</p>"), std::invalid_argument);
    EXPECT_THROW(builder.AddPage(1, "/a.html", "<p>kettle</p>"), std::invalid_argument);
    builder.AddPage(9, "/i.html", "<p>kettle</p>");
    BookIndex index = builder.Finish();
    auto hits = index.Search("kettle").Hits;
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].Entry, 3u);
    EXPECT_EQ(hits[1].Entry, 9u);
}

// A word's count on a page is kept to its power-of-two class, as the middle
// of it: more occurrences weigh more across classes, alike within one, and
// in an index built in memory as in one read back from its stored form.
TEST(BookIndex, CountsAreKeptToWithinAFactorOfTwo)
{
    EXPECT_EQ(KeptCount(0), 0u);
    EXPECT_EQ(KeptCount(1), 1u);
    EXPECT_EQ(KeptCount(3), 2u);
    EXPECT_EQ(KeptCount(4), 5u);
    EXPECT_EQ(KeptCount(7), 5u);
    EXPECT_EQ(KeptCount(8), 11u);
    for (uint32_t count : { 1u, 2u, 5u, 100u, 65535u, 65536u, (1u << 30) - 1, UINT32_MAX })
        EXPECT_EQ(CountClass(KeptCount(count)), CountClass(count)) << count;
    // Same pages but for how often the word stands in each, the more
    // often first, equals in the order of their entries.
    std::vector<TestPage> pages;
    for (int times : { 4, 2, 7, 9, 1 })
        pages.push_back({ "", "<p>" + Repeated("kettle ", static_cast<size_t>(times)) + Repeated("water ", 9 - static_cast<size_t>(times)) + "</p>" });
    const char* paths[] = { "/four.html", "/two.html", "/seven.html", "/nine.html", "/one.html" };
    for (size_t i = 0; i < pages.size(); ++i)
        pages[i].Path = paths[i];
    BookIndex built = IndexOf(pages);
    std::string whyNot;
    std::optional<BookIndex> back = BookIndex::FromStored(built.Stored(), BookOf(pages), whyNot);
    ASSERT_TRUE(back) << whyNot;
    const std::vector<std::string> ranked { "/nine.html", "/four.html", "/seven.html", "/two.html", "/one.html" };
    EXPECT_EQ(PathsFound(built, "kettle"), ranked);
    EXPECT_EQ(PathsFound(*back, "kettle"), ranked);
}

// The stored index keeps no places: how close the words stand is measured
// on the leading pages' text, read again, and only on a bounded number of
// them, whatever the number of pages found.
TEST(BookIndex, ClosenessIsMeasuredOnTheLeadingPagesReadAgain)
{
    // Pages alike in all but how far apart the two words stand.
    std::vector<TestPage> pages;
    std::vector<std::string> paths;
    for (size_t i = 0; i < 200; ++i)
        paths.push_back("/p" + std::to_string(i) + ".html");
    for (size_t i = 0; i < 200; ++i) {
        size_t apart = i == 20 ? 0 : 3 + i % 50;
        pages.push_back({ paths[i].c_str(), "<p>kettle " + Repeated("far ", apart) + "water " + Repeated("far ", 60 - apart) + "</p>" });
    }
    BookIndex built = IndexOf(pages);
    std::vector<size_t> pagesRead;
    std::string whyNot;
    auto back = BookIndex::FromStored(built.Stored(), BookOf(pages, [&](size_t entry) {
        pagesRead.push_back(entry);
        return pages.at(entry).Html;
    }), whyNot);
    ASSERT_TRUE(back) << whyNot;
    for (const BookIndex* index : { &built, &*back }) {
        pagesRead.clear();
        auto results = index->Search("kettle water", 5);
        EXPECT_EQ(results.MatchCount, 200u);
        ASSERT_EQ(results.Hits.size(), 5u);
        EXPECT_EQ(results.Hits[0].Path, "/p20.html");
        EXPECT_EQ(MarkedWords(results.Hits[0].Excerpt), (std::vector<std::string> { "kettle", "water" }));
        EXPECT_LE(pagesRead.size(), 40u);
    }
    EXPECT_FALSE(pagesRead.empty());
}

TEST(BookIndex, SnippetShowsTheWordsMarked)
{
    std::string filler;
    for (int i = 0; i < 40; ++i)
        filler += "filler" + std::to_string(i) + " ";
    BookIndex index = IndexOf({ { "/p.html",
        "<meta charset=utf-8><title>The &lt;Title&gt;</title><body>" + filler + "Brew the <b>Caf&eacute;</b> in a caf\xC3\xA9tiere, then "
            + filler + "</body>" } });
    auto results = index.Search("cafe");
    ASSERT_EQ(results.Hits.size(), 1u);
    const auto& hit = results.Hits[0];
    EXPECT_EQ(hit.Title, "The <Title>");
    EXPECT_EQ(hit.Entry, 0u);
    EXPECT_EQ(MarkedWords(hit.Excerpt), (std::vector<std::string> { "Caf\xC3\xA9", "caf\xC3\xA9tiere" }));
    EXPECT_EQ(hit.Excerpt.Text.rfind("\xE2\x80\xA6 ", 0), 0u) << "cut at the start: " << hit.Excerpt.Text;
    EXPECT_LT(hit.Excerpt.Text.size(), 260u);
    EXPECT_EQ(hit.Excerpt.Text.find("  "), std::string::npos) << hit.Excerpt.Text;

    // A word that is only in the title still gives the start of the page.
    auto titleOnly = index.Search("title");
    ASSERT_EQ(titleOnly.Hits.size(), 1u);
    EXPECT_EQ(titleOnly.Hits[0].Excerpt.Text.rfind("filler0 filler1", 0), 0u);
    EXPECT_TRUE(titleOnly.Hits[0].Excerpt.Marks.empty());
}

TEST(BookIndex, HitsAreLimitedButAllAreCounted)
{
    std::vector<TestPage> pages;
    std::vector<std::string> paths(30);
    for (size_t i = 0; i < paths.size(); ++i) {
        paths[i] = "/p" + std::to_string(i) + ".html";
        pages.push_back({ paths[i].c_str(), "<p>word</p>" });
    }
    auto results = IndexOf(pages).Search("word", 10);
    EXPECT_EQ(results.MatchCount, 30u);
    ASSERT_EQ(results.Hits.size(), 10u);
    EXPECT_EQ(results.Hits[0].Path, "/p0.html") << "equal pages keep the book's order";
}

}
}
