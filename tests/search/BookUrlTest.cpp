// The addresses of a book's pages: made and read by the one pair of
// functions, and a page of every name the packer takes opened through the
// real `quire serve` at the address the viewer's search panel builds for it.

#include "Book.h"
#include "BookIndex.h"
#include "BookUrl.h"
#include "ChildProcess.h"
#include "SearchTestBook.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quire {
namespace {

using test::Quire;
using test::Quoted;
using test::RunCommand;
using test::SourceFolder;

// Every character other than letters and digits a book's file name may hold.
constexpr std::string_view NameCharacters = " ()',&+!$;=@[]~|*-_.:";

// BookUrl and EntryPathOfBookUrl must change together: what one escapes, the other has to undo.
TEST(BookUrl, AnAddressEscapesTheBlankOnlyAndReadsBackAsTheServerReadsIt)
{
    struct Case {
        std::string_view entryPath;
        std::string_view url;
        // Kept apart from entryPath because the round trip is not always exact: in the last case
        // ".HTML" comes back as ".html", while the address itself keeps the capitals.
        std::string_view readBack;
    };
    const Case cases[] = {
        { "/index.html", "http://127.0.0.1:12345/index.html", "/index.html" },
        { "/one (draft).html", "http://127.0.0.1:12345/one%20(draft).html", "/one (draft).html" },
        { "/a&b+c'd,e.html", "http://127.0.0.1:12345/a&b+c'd,e.html", "/a&b+c'd,e.html" },
        { "/[x]=@$;!.HTML", "http://127.0.0.1:12345/[x]=@$;!.HTML", "/[x]=@$;!.html" },
    };
    for (const auto& c : cases) {
        std::string url = BookUrl(12345, c.entryPath);
        EXPECT_EQ(url, c.url);
        EXPECT_EQ(EntryPathOfBookUrl(url), c.readBack) << url;
    }
    EXPECT_EQ(BookUrlBase(10000), "http://127.0.0.1:10000");
    // PathOfBookUrl only cuts off the scheme, host and port. The %20 stays, where
    // EntryPathOfBookUrl would turn it back into a blank.
    EXPECT_EQ(PathOfBookUrl("http://127.0.0.1:9/a%20b.mp3"), "/a%20b.mp3");
    // An empty path is the answer for an address that is not a book's: another host name, a
    // missing port, another scheme or no text.
    for (std::string_view other : { "http://localhost:12345/a.html", "http://127.0.0.1:/a.html", "about:blank", "" })
        EXPECT_EQ(EntryPathOfBookUrl(other), "") << other;
}

TEST(BookUrl, APageOfEveryNameThePackerTakesOpensFromItsSearchResult)
{
    SourceFolder source;
    // The number in the text ties each page to its name. Index 0 is the blank, so "Page x.html"
    // holds marker0 and serves as the start page below.
    for (size_t i = 0; i < NameCharacters.size(); ++i) {
        std::string name = std::string("Page") + NameCharacters[i] + "x.html";
        source.Add(name, "<title>" + name + "</title><p>marker" + std::to_string(i) + "</p>");
    }
    std::string book = source.Root() + ".run";
    auto packed = RunCommand(Quire + " pack " + Quoted(source.Root()) + " -o " + Quoted(book) + " --viewer /bin/true --seed 3"
        + " --start-page " + Quoted("/Page x.html"));
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    Book opened = OpenBook(book);
    std::optional<search::BookIndex> index = search::BookIndex::Build(opened);
    ASSERT_TRUE(index);

    test::ChildProcess serve({ Quire, "serve", book });
    // The server's first line of output is the start page's full address. Reading it also gives
    // the port, which the test does not choose.
    std::string started = serve.ReadLine();
    std::string_view path = PathOfBookUrl(started);
    ASSERT_EQ(path, "/Page%20x.html") << started;
    std::string startPage;
    EXPECT_EQ(test::RunProgram({ "/usr/bin/curl", "-s", "-f", started }, &startPage), 0) << started;
    EXPECT_NE(startPage.find("marker0<"), std::string::npos) << started;
    // stoi stops at the slash after the port, so the rest of the address needs no cutting.
    int port = std::stoi(started.substr(std::string_view("http://127.0.0.1:").size()));

    for (size_t i = 0; i < NameCharacters.size(); ++i) {
        std::string name = std::string("Page") + NameCharacters[i] + "x.html";
        // The blank at the end makes the number a finished word. Without it "marker1" would be a
        // prefix and also find marker10 to marker19, and the single hit expected below would fail.
        search::SearchResults found = index->Search("marker" + std::to_string(i) + " ");
        ASSERT_EQ(found.Hits.size(), 1u) << name;
        std::string url = BookUrl(port, found.Hits[0].Path);
        EXPECT_EQ(EntryPathOfBookUrl(url), found.Hits[0].Path);
        std::string body;
        // -g: the brackets are characters of the name, not curl's ranges.
        int status = test::RunProgram({ "/usr/bin/curl", "-g", "-s", "-f", url }, &body);
        EXPECT_EQ(status, 0) << name << " at " << url;
        // The "<" of the closing tag ends the number, so marker1 cannot be satisfied by the page
        // holding marker10.
        EXPECT_NE(body.find("marker" + std::to_string(i) + "<"), std::string::npos) << name << " at " << url;
    }
    serve.Stop(SIGTERM);
    std::filesystem::remove(book);
}

}
}
