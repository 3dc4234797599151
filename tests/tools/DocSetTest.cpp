// A documentation set as a Debian package installs it, copied with cp -r and
// packed with the options an author would reach for: the shapes of real sets
// (a theme's style sheet asked for with a query string, a search form,
// <link rel> to other pages, a changes page shipped compressed, scripts that
// are relative links into a shared folder outside the set) in a small folder.

#include "Book.h"
#include "PackFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace quire {
namespace {

using test::Quire;
using test::Quoted;
using test::RunCommand;
using test::SourceFolder;

// place/share/javascript/jquery/jquery.js, and the set in place/doc with
// _static/jquery.js leading there; _static/underscore.js leads where the
// package's shared folder would be, which the copy does not have.
std::string CopyDocSet(const SourceFolder& place)
{
    place.Add("share/javascript/jquery/jquery.js", "/* jquery */");
    auto copied = RunCommand("cp -r " + Quoted(DOC_SET_DIR) + " " + Quoted(place.Path("doc")));
    EXPECT_EQ(copied.ExitCode, 0) << copied.Err;
    place.Link("doc/_static/jquery.js", "../../share/javascript/jquery/jquery.js");
    place.Link("doc/_static/underscore.js", "../../../../javascript/underscore/underscore.js");
    place.Add("doc/changes.html", "<html><head><title>Changes</title></head><body><h2 id=v2-1>2.1</h2></body></html>");
    auto zipped = RunCommand("gzip -n " + Quoted(place.Path("doc/changes.html")));
    EXPECT_EQ(zipped.ExitCode, 0) << zipped.Err;
    return place.Path("doc");
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST(DocumentationSet, PacksInOneRunOnceItsOutsideLinksAreDealtWith)
{
    SourceFolder place;
    std::string doc = CopyDocSet(place);
    std::string book = place.Path("widgets.run");
    std::string pack = Quire + " pack " + Quoted(doc) + " --viewer /bin/true -o " + Quoted(book);

    auto refused = RunCommand(pack);
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("2 entries cannot go into the book:\n  the link " + doc + "/_static/jquery.js leads outside"),
        std::string::npos)
        << refused.Err;
    EXPECT_NE(refused.Err.find("\n  the link " + doc + "/_static/underscore.js leads nowhere"), std::string::npos) << refused.Err;
    EXPECT_NE(refused.Err.find("copy the folder with cp -rL, or give --follow-links"), std::string::npos) << refused.Err;
    EXPECT_FALSE(fs::exists(book));

    auto packed = RunCommand(pack + " --follow-links --exclude _static/underscore.js");
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    EXPECT_NE(packed.Err.find("warning: 1 compressed file goes in as stored (/changes.html.gz)"), std::string::npos)
        << packed.Err;
    Book opened = OpenBook(book);
    EXPECT_EQ(opened.Options.WindowTitle(), "Widgets 2.1 documentation");
    int jquery = FindEntry(opened, "/_static/jquery.js");
    ASSERT_GE(jquery, 0);
    auto bytes = ReadEntryToStream(opened, static_cast<size_t>(jquery));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "/* jquery */");

    // One line per kind of problem; the query strings, the search form and
    // the rel links to pages are all sound.
    auto checked = RunCommand(Quire + " check " + Quoted(book));
    EXPECT_EQ(checked.ExitCode, 1);
    auto lines = Lines(checked.Out);
    ASSERT_EQ(lines.size(), 3u) << checked.Out;
    EXPECT_EQ(lines[0], "/changes.html.gz: compressed page: the viewer sends its compressed bytes, which the browser shows as "
                        "noise; unpack it with gunzip before packing");
    EXPECT_EQ(lines[2].rfind("missing script: 3 times, for example /guide/intro.html: script src=\"../_static/underscore.js\": "
                             "/_static/underscore.js is not in the book",
                  0),
        0u)
        << lines[2];
    EXPECT_EQ(lines[1].rfind("broken link: 4 times, for example /genindex.html: a href=\"changes.html\": /changes.html is not "
                             "in the book, only /changes.html.gz: unpack it with gunzip before packing",
                  0),
        0u)
        << lines[1];
    auto verbose = RunCommand(Quire + " check --verbose " + Quoted(book));
    EXPECT_EQ(Lines(verbose.Out).size(), 8u) << verbose.Out;
}

}
}
