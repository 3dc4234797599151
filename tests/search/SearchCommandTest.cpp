// The real `quire search` on books made by the real packer.

#include "Book.h"
#include "BookIndex.h"
#include "SearchTestBook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace quire {
namespace {

using test::Quire;
using test::Quoted;
using test::RunCommand;
using test::SourceFolder;

// The tests of this suite share one packed book, because making it runs the real packer. They only
// read it, so their order does not matter; a test that changed the book would disturb the others.
class SearchBook : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the suite's first test. If packing fails the constructor
    // throws before s_testBook is assigned, and TearDownTestSuite then deletes a null pointer,
    // which does nothing.
    static void SetUpTestSuite() { s_testBook = new test::SearchTestBook; s_book = s_testBook->Path(); }
    static void TearDownTestSuite() { delete s_testBook; }

    // Gives back the paths in the order the command printed them, so comparing the vectors also
    // checks the ranking. The words go into the command line as they stand: a case that needs a
    // space kept in one argument brings its own quotes.
    static std::vector<std::string> PathsFound(const std::string& words)
    {
        auto result = RunCommand(Quire + " search " + Quoted(s_book) + " " + words);
        // The exit status has to agree with the output: 1 when nothing was printed, 0 when there
        // are results.
        EXPECT_EQ(result.ExitCode, result.Out.empty() ? 1 : 0) << words << ": " << result.Err;
        std::vector<std::string> paths;
        std::istringstream lines(result.Out);
        // The path ends at the first tab. A line without a tab gives npos, and substr then keeps
        // the whole line, which shows up as a wrong path in the comparison.
        for (std::string line; std::getline(lines, line);)
            paths.push_back(line.substr(0, line.find('\t')));
        return paths;
    }

    static inline test::SearchTestBook* s_testBook = nullptr;
    static inline std::string s_book;
};

TEST_F(SearchBook, QueriesFindTheRightPagesInOrder)
{
    struct Case {
        const char* words;
        std::vector<std::string> paths;
    };
    // In "'KETTLE '" the trailing space ends the word, so it no longer matches by prefix and
    // "/index.html", which has only "Kettles", drops out. All words must be on one page: "french"
    // is only in latin.html, which has no kettle. The last four words occur only in tags, scripts,
    // styles or the style sheet. The literal before "e" is split because a hex escape takes in all
    // hex digits that follow, so "\xA9e" would be one escape.
    const Case cases[] = {
        // The last word by prefix: "Kettles" in a title comes first.
        { "kettle", { "/index.html", "/notes.htm", "/chapters/tea.html", "/chapters/cafe.html" } },
        { "'KETTLE '", { "/notes.htm", "/chapters/tea.html", "/chapters/cafe.html" } },
        { "creme", { "/chapters/latin.html", "/chapters/cafe.html" } },
        { "CR\xC3\x88ME br\xC3\xBBl\xC3\xA9" "e", { "/chapters/latin.html" } },
        { "teapot", { "/index.html", "/chapters/tea.html" } },
        { "kettle water", { "/chapters/tea.html", "/chapters/cafe.html" } },
        { "kettle water french", {} },
        { "zebra", {} },
        { "blockquote", {} },
        { "script", {} },
        { "margin", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathsFound(c.words), c.paths) << c.words;
}

// Compares the exact output, with a tab between the fields. The text keeps its own case and
// accents, "&amp;amp;" in the page's source comes out as a plain ampersand, and a heading is
// joined to the paragraph after it by one space.
TEST_F(SearchBook, EachLineHoldsPathTitleAndSnippet)
{
    auto result = RunCommand(Quire + " search " + Quoted(s_book) + " boil");
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    // "boils" too, so each page has the word once: the shortest page comes first.
    EXPECT_EQ(result.Out, "/index.html\tKettles and Teapots\tWelcome Boil water first.\n"
                          "/chapters/tea.html\tTea\tBrewing Warm the teapot, then boil the kettle. A kettle of cold water.\n"
                          "/chapters/cafe.html\tCaf\xC3\xA9 society\tOrder a CAF\xC3\x89 CR\xC3\x88ME at the counter & the kettle sings, the water boils.\n");
}

// Marks are half-open and count characters, not bytes. In "Order a CAFÉ CRÈME" the word starts at
// character 13 and ends before 18; counted in UTF-8 bytes it would be 14 to 20, as each accented
// letter takes two.
TEST_F(SearchBook, JsonGivesTheMarksInCharacters)
{
    auto result = RunCommand(Quire + " search --json " + Quoted(s_book) + " cr\xC3\xA9me");
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out,
        "{\"query\": \"cr\xC3\xA9me\", \"matches\": 2, \"results\": ["
        "{\"path\": \"/chapters/latin.html\", \"title\": \"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e\", "
        "\"snippet\": \"Cr\xC3\xA8me is French for cream.\", \"marks\": [[0, 5]]}, "
        "{\"path\": \"/chapters/cafe.html\", \"title\": \"Caf\xC3\xA9 society\", "
        "\"snippet\": \"Order a CAF\xC3\x89 CR\xC3\x88ME at the counter & the kettle sings, the water boils.\", \"marks\": [[13, 18]]}]}\n");

    // Without a match the JSON form still prints a complete object, while the exit status is 1 as
    // in the plain form.
    auto none = RunCommand(Quire + " search --json " + Quoted(s_book) + " zebra");
    EXPECT_EQ(none.ExitCode, 1);
    EXPECT_EQ(none.Out, "{\"query\": \"zebra\", \"matches\": 0, \"results\": []}\n");
}

// An image named ".html" is no page to search: its bytes are not decoded
// into text, and they take the command no more memory than a few times their size.
TEST(SearchCommand, APageWhoseBytesAreNotTextIsNotIndexed)
{
    SourceFolder source;
    source.Add("index.html", "<title>Index</title><p>kettle</p>");
    std::string binary;
    // A fixed start value gives the same bytes on each run, so a failure can be repeated. The
    // arithmetic wraps at 32 bits, which is defined for unsigned numbers.
    uint32_t state = 7;
    while (binary.size() < (8u << 20)) {
        state = state * 1103515245u + 12345u;
        binary += static_cast<char>(state >> 24);
        // The searched word stands in the noise once per 4096 bytes. If the bytes were indexed
        // after all, picture.html would turn up in the results, so the test cannot pass merely
        // because the word is absent.
        if (binary.size() % 4096 == 0)
            binary += " kettle ";
    }
    source.Add("picture.html", binary);
    std::string book = source.Root() + ".run";
    auto packed = RunCommand(Quire + " pack " + Quoted(source.Root()) + " -o " + Quoted(book) + " --viewer /bin/true");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    // GNU time writes the peak resident memory in KiB to standard error once the command has
    // ended, so it is the last line of result.Err.
    auto result = RunCommand("/usr/bin/time -f '%M' " + Quire + " search " + Quoted(book) + " kettle");
    // Removed before the checks, because a failed ASSERT leaves the test at once.
    std::filesystem::remove(book);
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(result.Out, "/index.html\tIndex\tkettle\n");
    // The search starts at size - 2 to step over the final line end. For "warn\n5120\n" it finds
    // the line end at 4 and reads from 5. With a single line it finds npos, and npos + 1 wraps to
    // 0, the start.
    long maxKilobytes = std::stol(result.Err.substr(result.Err.find_last_of('\n', result.Err.size() - 2) + 1));
    // Four times the 8 MiB page plus 30 MiB for the rest: 32768 + 30720 = 63488 KiB.
    EXPECT_LT(maxKilobytes, 4 * 8 * 1024 + 30 * 1024) << "KiB at most";
}

// The packer stores the index in the book; a book packed without it finds
// the same pages in the same order, and list and extract show no trace of it.
TEST_F(SearchBook, TheStoredIndexFindsWhatTheBuiltOneFinds)
{
    SourceFolder copy;
    auto listed = RunCommand(Quire + " list " + Quoted(s_book));
    EXPECT_EQ(listed.Out.find(".quire"), std::string::npos) << listed.Out;
    // The second book is packed from the pages extracted from the first, so the two differ in the
    // index and not in what there is to search.
    auto extracted = RunCommand(Quire + " extract " + Quoted(s_book) + " " + Quoted(copy.Path("pages")));
    ASSERT_EQ(extracted.ExitCode, 0) << extracted.Err;
    EXPECT_FALSE(std::filesystem::exists(copy.Path("pages/.quire")));
    std::string unindexed = copy.Path("unindexed.run");
    auto packed = RunCommand(Quire + " pack " + Quoted(copy.Path("pages")) + " -o " + Quoted(unindexed) + " --viewer /bin/true --no-index");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    // FindEntry gives a negative number when the book has no such entry; 0 is a valid entry.
    EXPECT_GE(FindEntry(OpenBook(s_book), "/.quire/search-index"), 0);
    EXPECT_LT(FindEntry(OpenBook(unindexed), "/.quire/search-index"), 0);
    EXPECT_EQ(RunCommand(Quire + " list --json " + Quoted(s_book)).Out.find("search-index"), std::string::npos);
    for (const char* words : { "kettle", "'kettle water'", "creme", "boil", "teapot", "zebra" }) {
        auto stored = RunCommand(Quire + " search " + Quoted(s_book) + " " + words);
        auto built = RunCommand(Quire + " search " + Quoted(unindexed) + " " + words);
        EXPECT_EQ(stored.Out, built.Out) << words;
        EXPECT_EQ(stored.ExitCode, built.ExitCode) << words;
        // Equal results alone prove little, since the command builds an index itself when the
        // stored one cannot be used. The absence of a warning shows that the stored one was read.
        EXPECT_EQ(stored.Err.find("warning"), std::string::npos) << stored.Err;
    }
}

// A file of the author's at the index's own path (packed with the hidden
// files) that is no index, or an index whose pages are not the book's (an
// entry past the book's end, the stylesheet's entry), cannot be used: the
// command says so and indexes the pages itself.
TEST(SearchCommand, AStoredIndexThatIsNoIndexIsReplacedByBuildingOne)
{
    const std::string page = "<title>Index</title><p>kettle</p>";
    // An index of the one page, as if the page were the given entry.
    auto indexAt = [&](size_t entry) {
        search::IndexBuilder builder;
        builder.AddPage(entry, "/index.html", page);
        return builder.Finish().Stored();
    };
    SourceFolder source;
    source.Add("index.html", page);
    source.Add("style.css", "p { color: black }");
    std::string book = source.Root() + ".run";
    // Packs the same source again with other bytes at the index's path. The hidden folder is left
    // out without --include-hidden, and --force is needed because the calls after the first write
    // over an existing book.
    auto pack = [&](const std::string& stored) {
        source.Add(".quire/search-index", stored);
        return RunCommand(Quire + " pack " + Quoted(source.Root()) + " -o " + Quoted(book) + " --viewer /bin/true --include-hidden --force");
    };
    // This first pack serves to learn the style sheet's entry number, which the third case below
    // has to be built from.
    auto packed = pack(indexAt(0));
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    int stylesheet = FindEntry(OpenBook(book), "/style.css");
    ASSERT_GE(stylesheet, 0);
    struct Case {
        const char* what;
        std::string stored;
        std::string why;
    };
    // The source has three files, so the entries are 0 to 2 and entry 3 is the first one past the
    // end.
    const Case cases[] = {
        { "no index", "quire search index\n\x01\xFF\xFF\xFF\xFF lies", "written by another version" },
        { "an entry past the end", indexAt(3), "is entry 3, which is not one of the book's pages" },
        { "the stylesheet's entry", indexAt(static_cast<size_t>(stylesheet)),
            "is entry " + std::to_string(stylesheet) + ", which is not one of the book's pages" },
    };
    for (const Case& c : cases) {
        packed = pack(c.stored);
        ASSERT_EQ(packed.ExitCode, 0) << c.what << ": " << packed.Err;
        // The third case and its message hold the number found above, so they mean the style sheet
        // only while repacking leaves its entry in place.
        ASSERT_EQ(FindEntry(OpenBook(book), "/style.css"), stylesheet) << c.what;
        auto result = RunCommand(Quire + " search " + Quoted(book) + " kettle");
        EXPECT_EQ(result.ExitCode, 0) << c.what << ": " << result.Err;
        EXPECT_EQ(result.Out, "/index.html\tIndex\tkettle\n") << c.what;
        // The warning goes to standard error, so standard output still holds nothing but the
        // results.
        EXPECT_NE(result.Err.find("quire search: warning: the book's stored search index cannot be used"), std::string::npos)
            << c.what << ": " << result.Err;
        EXPECT_NE(result.Err.find(c.why), std::string::npos) << c.what << ": " << result.Err;
    }
    std::filesystem::remove(book);
}

TEST_F(SearchBook, MistakesGetAMessage)
{
    struct Case {
        std::string arguments;
        int exitCode;
        std::string message;
    };
    SourceFolder other;
    other.Add("not-a-book", "just some text");
    // Status 1 stands for a search that found nothing or a book that could not be read, 2 for
    // arguments that make no search. In each case standard output stays empty and the message goes
    // to standard error.
    const Case cases[] = {
        { Quoted(s_book) + " zebra", 1, "no page of " + s_book + " holds 'zebra'" },
        { Quoted(s_book) + " kettle zebra", 1, "holds all of 'kettle zebra'" },
        { "/no/such/book kettle", 1, "/no/such/book" },
        { Quoted(other.Path("not-a-book")) + " kettle", 1, "is not a Quire book" },
        { Quoted(other.Root()) + " kettle", 1, "a folder" },
        { Quoted(s_book), 2, "give the WORDS to look for" },
        { "", 2, "give a BOOK and the WORDS" },
        { Quoted(s_book) + " '?!'", 2, "holds no word to look for" },
    };
    for (const auto& c : cases) {
        auto result = RunCommand(Quire + " search " + c.arguments);
        EXPECT_EQ(result.ExitCode, c.exitCode) << c.arguments;
        EXPECT_NE(result.Err.find(c.message), std::string::npos) << c.arguments << ": " << result.Err;
        EXPECT_EQ(result.Out, "") << c.arguments;
    }
}

}
}
