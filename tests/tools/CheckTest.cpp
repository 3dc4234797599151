// `quire check` on folders and on the books packed from them.

#include "PackFixture.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace fs = std::filesystem;

namespace quire {
namespace {

using test::Quire;
using test::Quoted;
using test::RunCommand;
using test::SourceFolder;

// One page body and what check must say about it. The body is placed in /chapters, so its relative
// links start from there: "../images/a.png" means /images/a.png and "book.css" means
// /chapters/book.css.
struct CheckCase {
    // Shown when a check fails, and also compared in the loop below to pick out the case with the
    // .mp4 link; renaming that case means changing both comparisons as well.
    const char* name;
    // The body of /chapters/page.html.
    std::string body;
    // The one line check prints; empty when the page is sound.
    std::string line;
};

// Beside the page under test: the pictures, pages and style sheet a sound page refers to.
void AddSoundFiles(const SourceFolder& source)
{
    // The start page links to the page under test, so every case must supply chapters/page.html or
    // this link would be reported too.
    source.Add("index.html", "<html><head><title>Start</title></head><body><a href='chapters/page.html'>on</a></body></html>");
    source.Add("images/a.png", "png");
    // The blank in the name lets the cases reach this file both with a plain blank and with %20.
    source.Add("chapters/next page.html", "<p>next</p>");
    // The first url() is resolved from /styles, where the sheet lies, and is found. The second
    // names a file that does not exist, so the sound cases also show that check passes over
    // comments in style sheets.
    source.Add("styles/book.css", "body { background: url(../images/a.png) }\n/* url(gone.png) in a comment */");
    source.Add("media/song.mp3", "mp3");
}

TEST(QuireCheck, ReportsWhatTheViewerWouldNotFindInFolderAndBookAlike)
{
    // The sound page gathers spellings that must all be found: "/INDEX.html" matches in lower
    // case, "../../index.html" climbs past the top and stays at the root, backslashes count as
    // slashes, and fragments, outside addresses and empty links are passed over. A query string is
    // dropped before the lookup, but the message still quotes the link as written. In the rest of
    // the table an empty line means exit code 0 and no output, save for the .mp4 case, which the
    // loop treats by itself.
    const CheckCase cases[] = {
        { "sound page",
            "<link rel=stylesheet href='../styles/book.css'><img src='../images/a.png'><a href='next page.html'>n</a>"
            "<a href='next%20page.html#top'>n</a><a href='/INDEX.html'>i</a><a href='http://example.com/x?y=1'>x</a>"
            "<a href='mailto:a@b'>m</a><a href='#here'>h</a><a href='../media/song.mp3'>s</a><a href='../../index.html'>up</a>"
            "<img src='..\\images\\a.png'><a href='./next page.html'>n</a><a href=''>self</a>",
            "" },
        { "broken link", "<a href='missing.html'>m</a>",
            "/chapters/page.html: a href=\"missing.html\": broken link: /chapters/missing.html is not in the book" },
        { "missing picture", "<p><img src=\"../images/nope.png\" alt=x></p>",
            "/chapters/page.html: img src=\"../images/nope.png\": missing picture: /images/nope.png is not in the book" },
        { "missing style sheet", "<link rel=stylesheet href='book.css'>",
            "/chapters/page.html: link href=\"book.css\": missing style sheet: /chapters/book.css is not in the book" },
        { "missing script", "<script src='/scripts/gone.js'></script>",
            "/chapters/page.html: script src=\"/scripts/gone.js\": missing script: /scripts/gone.js is not in the book" },
        { "picture in a style", "<div style='background-image: url(\"../images/gone.jpg\")'></div>",
            "/chapters/page.html: div style url()=\"../images/gone.jpg\": missing picture: /images/gone.jpg is not in the book" },
        { "query strings, found without them as the server finds them",
            "<link rel=stylesheet href='../styles/book.css?2022.1'><a href='next page.html?part=2#x'>n</a>"
            "<form action='next page.html'><input name=q></form><form action=''></form>",
            "" },
        { "query string on a missing page", "<a href='gone.html?part=2'>n</a>",
            "/chapters/page.html: a href=\"gone.html?part=2\": broken link: /chapters/gone.html is not in the book" },
        { "search form to a missing page", "<form action='../search.html' method=get><input name=q></form>",
            "/chapters/page.html: form action=\"../search.html\": broken link: /search.html is not in the book" },
        { "page links are not style sheets", "<link rel='next' href='chapter2.html'>",
            "/chapters/page.html: link href=\"chapter2.html\": broken link: /chapters/chapter2.html is not in the book" },
        { "links browsers never fetch, mail and telephone addresses",
            "<link rev='made' href='pgsql-docs@lists.postgresql.org'><link rel='author help' href='people.html'>"
            "<link REL='License' href='COPYING'><link rev=start href='nowhere.html'>"
            "<a href='mailto:pgsql-docs@lists.postgresql.org'>mail</a><a href='MAILTO:x@y'>m</a>"
            "<a href='tel:+1-555-0100'>call</a><a href=' tel:0100'>t</a><form action='mailto:a@b'></form>",
            "" },
        { "a fetched relation among others is still fetched", "<link rel='author stylesheet' href='gone.css'>",
            "/chapters/page.html: link href=\"gone.css\": missing style sheet: /chapters/gone.css is not in the book" },
        { "template text in a link", "<a href=\"{{ pathto('index') }}\">i</a>",
            "/chapters/page.html: a href=\"{{ pathto('index') }}\": unrendered template text: the page was not put through "
            "its template system, so this names no file" },
        { "template text in a style", "<div style=\"background: url('{% static 'a.png' %}')\"></div>",
            "/chapters/page.html: div style url()=\"{% static 'a.png' %}\": unrendered template text: the page was not put "
            "through its template system, so this names no file" },
        { "template text of a server page", "<img src=\"<%= logo %>\">",
            "/chapters/page.html: img src=\"<%= logo %>\": unrendered template text: the page was not put through its "
            "template system, so this names no file" },
        { "escape the server cannot decode", "<a href='next%41page.html'>n</a>",
            "/chapters/page.html: a href=\"next%41page.html\": the viewer's server decodes only %20: it looks for "
            "/chapters/next and finds nothing" },
        { "media the player does not take", "<a href='../media/film.mp4'>f</a>",
            "" },
        { "media extension in capitals", "<a href='../media/song.MP3'>s</a>",
            "/chapters/page.html: a href=\"../media/song.MP3\": the player takes only links whose extension is written in "
            "lower case (.mp3)" },
    };
    // Each case gets fresh folders, so no file from one can satisfy a link in another.
    for (const auto& c : cases) {
        SourceFolder source;
        SourceFolder output;
        AddSoundFiles(source);
        source.Add("chapters/page.html", "<html><head><title>Page</title></head><body>" + c.body + "</body></html>");
        // The film is added only here, so that the complaint is about its kind and not about a
        // missing file; in the other cases it would be an extra file with no purpose.
        if (std::string(c.name) == "media the player does not take")
            source.Add("media/film.mp4", "mp4");
        std::string book = output.Path("book");
        auto packed = RunCommand(Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true -o " + book);
        // Packing must succeed even when the page has a broken link: reporting links is left to
        // check, and the book is needed to compare both targets.
        ASSERT_EQ(packed.ExitCode, 0) << c.name << ": " << packed.Err;
        for (const std::string& target : { source.Root(), book }) {
            auto checked = RunCommand(Quire + " check " + Quoted(target));
            // Only part of the message is looked for here. The case has an empty line in the
            // table, so without the continue the checks below would take it for a sound page.
            if (std::string(c.name) == "media the player does not take") {
                EXPECT_EQ(checked.ExitCode, 1);
                EXPECT_NE(checked.Out.find("a href=\"../media/film.mp4\": the player does not take .mp4 files"), std::string::npos)
                    << checked.Out;
                continue;
            }
            EXPECT_EQ(checked.ExitCode, c.line.empty() ? 0 : 1) << c.name << " on " << target << ": " << checked.Out << checked.Err;
            // The whole output is compared, so a second complaint about the same page fails the
            // case just as a wrong one does. The table's line has no line end; check's output
            // does.
            EXPECT_EQ(checked.Out, c.line.empty() ? "" : c.line + "\n") << c.name << " on " << target;
            EXPECT_EQ(checked.Err, "") << c.name;
        }
    }
}

TEST(QuireCheck, NamesTheServerCannotDecodeAndMissingOptionEntries)
{
    SourceFolder source;
    AddSoundFiles(source);
    // The two bytes are UTF-8 for one letter outside ASCII. A hex escape in C++ takes in every hex
    // digit that follows, so the dot and the "<" right behind it matter: a letter from a to f
    // there would be read as part of the escape.
    source.Add("caf\xC3\xA9.html", "<p>caf\xC3\xA9</p>");
    source.Add("chapters/page.html", "<a href='../caf\xC3\xA9.html'>c</a>");
    // Each option shows a different outcome: the logo is missing and is reported with the leading
    // slash it was written without, the splash picture exists but has the wrong extension, the
    // icon is missing, and the start page is fine and gives no line.
    source.Add("quire.ini", "[book]\nlogo = images/logo.jpg\nsplash = /images/a.png\nicon = /book.ico\nstart-page = index.html\n");
    auto checked = RunCommand(Quire + " check " + Quoted(source.Root()));
    EXPECT_EQ(checked.ExitCode, 1);
    // The order is part of what is tested: first the file name, then the two missing options, then
    // the splash picture, and last the links in pages. The link is cut at the first byte outside
    // ASCII, which leaves /caf. The start page's own link is sound and adds nothing.
    EXPECT_EQ(checked.Out,
        "/caf\xC3\xA9.html: a file name the viewer's server cannot decode (it decodes %20 only; use ASCII letters, digits, "
        "blanks and plain punctuation)\n"
        "/images/logo.jpg: logo: no such file in the book\n"
        "/book.ico: icon: no such file in the book\n"
        "/images/a.png: splash picture: shown only when its path contains .jpg or .jpeg\n"
        "/chapters/page.html: a href=\"../caf\xC3\xA9.html\": the viewer's server decodes only %20: it looks for /caf and "
        "finds nothing\n");
}

TEST(QuireCheck, NamesStoredInABookThatTheServerNeverMatches)
{
    SourceFolder source;
    SourceFolder output;
    source.Add("index.html", "<a href='page.html'>p</a> <a href='a.html'>a</a>");
    source.Add("page.html", "<p>page</p>");
    source.Add("a.html", "<p>a</p>");
    std::string book = output.Path("book");
    // The stored paths are rewritten where a plain book keeps them.
    ASSERT_EQ(RunCommand(Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true --format plain -o " + book).ExitCode, 0);
    // Book paths are made lower case when packing, so a path with a capital cannot come from a
    // folder and is put into the finished book instead. Old and new path have the same length, 10
    // characters here and 7 in the next call, so nothing else in the book has to move.
    test::RewriteStoredPath(book, "/page.html", "/Page.html");
    test::RewriteStoredPath(book, "/a.html", "/%.html");
    // With --verbose every occurrence has its own line, so both broken links can be compared in
    // full.
    auto checked = RunCommand(Quire + " check --verbose " + book);
    EXPECT_EQ(checked.ExitCode, 1);
    // Two changed paths give four lines: one for each stored name, and one for each link in the
    // start page that no longer finds its target. Although /Page.html is still in the book, it
    // does not satisfy the link to page.html.
    EXPECT_EQ(checked.Out,
        "/%.html: a file name the viewer's server cannot decode (it decodes %20 only; use ASCII letters, digits, blanks and "
        "plain punctuation)\n"
        "/Page.html: stored with capitals: the viewer's server lower-cases every request, so it never serves this file\n"
        "/index.html: a href=\"page.html\": broken link: /page.html is not in the book\n"
        "/index.html: a href=\"a.html\": broken link: /a.html is not in the book\n");
}

// A documentation set repeats a problem on every page: one line tells it,
// with how often and three examples; --verbose gives every occurrence.
TEST(QuireCheck, ARepeatedProblemIsOneLineWithItsCountAndExamples)
{
    SourceFolder source;
    source.Add("index.html", "<a href='p1.html'>1</a>");
    // The content starts with the two bytes that mark gzip data but is no real archive; check is
    // expected to give its advice without unpacking it.
    source.Add("changelog.html.gz", "\x1f\x8b compressed");
    // Five pages with the same two problems give ten occurrences. The start page links only to
    // p1.html, yet the other four must be counted as well: check looks at every page in the
    // folder, not just at those it can reach by links.
    for (int page = 1; page <= 5; ++page) {
        source.Add("p" + std::to_string(page) + ".html",
            "<link rel=stylesheet href='_static/theme.css'><a href='changelog.html'>changes</a>");
    }
    auto grouped = RunCommand(Quire + " check " + Quoted(source.Root()));
    EXPECT_EQ(grouped.ExitCode, 1);
    // Three lines remain: the compressed file, which occurs once and keeps the ordinary form, and
    // one line for each repeated problem with its first three pages as examples. The kind of
    // problem moves to the front of a grouped line and is not repeated in the examples.
    EXPECT_EQ(grouped.Out,
        "/changelog.html.gz: compressed page: the viewer sends its compressed bytes, which the browser shows as noise; "
        "unpack it with gunzip before packing\n"
        "missing style sheet: 5 times, for example /p1.html: link href=\"_static/theme.css\": /_static/theme.css is not in "
        "the book; /p2.html: link href=\"_static/theme.css\": /_static/theme.css is not in the book; /p3.html: link "
        "href=\"_static/theme.css\": /_static/theme.css is not in the book (--verbose lists them all)\n"
        "broken link: 5 times, for example /p1.html: a href=\"changelog.html\": /changelog.html is not in the book, only "
        "/changelog.html.gz: unpack it with gunzip before packing; /p2.html: a href=\"changelog.html\": /changelog.html is "
        "not in the book, only /changelog.html.gz: unpack it with gunzip before packing; /p3.html: a href=\"changelog.html\": "
        "/changelog.html is not in the book, only /changelog.html.gz: unpack it with gunzip before packing (--verbose lists "
        "them all)\n");

    auto verbose = RunCommand(Quire + " check --verbose " + Quoted(source.Root()));
    EXPECT_EQ(verbose.ExitCode, 1);
    // One line for the compressed file and two for each of the five pages make 11.
    EXPECT_EQ(std::count(verbose.Out.begin(), verbose.Out.end(), '\n'), 11) << verbose.Out;
    // The fifth page lies beyond the three examples of the short form, so finding it shows that
    // nothing was cut off.
    EXPECT_NE(verbose.Out.find("/p5.html: a href=\"changelog.html\": broken link: /changelog.html is not in the book"),
        std::string::npos)
        << verbose.Out;
}

// A compressed file that a page offers under its own .gz name is a download:
// no advice to unpack it. Only one that pages want unpacked, or that nothing
// links to, gets it.
TEST(QuireCheck, ACompressedFileLinkedUnderItsOwnNameIsADownload)
{
    SourceFolder source;
    SourceFolder output;
    // The start page links to notes.txt.gz by its full name but to changes.html without the .gz,
    // and does not mention alone.css.gz. These are the three situations that have to be told
    // apart.
    source.Add("index.html", "<a href='notes.txt.gz'>the notes, compressed</a> <a href='changes.html'>changes</a>");
    source.Add("notes.txt.gz", "\x1f\x8b notes");
    source.Add("changes.html.gz", "\x1f\x8b changes");
    source.Add("alone.css.gz", "\x1f\x8b alone");
    std::string book = output.Path("book");
    ASSERT_EQ(RunCommand(Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true -o " + book).ExitCode, 0);
    // Folder and book must give the same text, so the target is only named in the failure message.
    for (const std::string& target : { source.Root(), book }) {
        auto checked = RunCommand(Quire + " check --verbose " + Quoted(target));
        EXPECT_EQ(checked.ExitCode, 1);
        // The file changes.html.gz brings two lines, the advice and the broken link of the page
        // that wants it unpacked. No line may mention notes.txt.gz, and comparing the whole output
        // makes sure of that.
        EXPECT_EQ(checked.Out,
            "/alone.css.gz: compressed page: the viewer sends its compressed bytes, which the browser shows as noise; "
            "unpack it with gunzip before packing\n"
            "/changes.html.gz: compressed page: the viewer sends its compressed bytes, which the browser shows as noise; "
            "unpack it with gunzip before packing\n"
            "/index.html: a href=\"changes.html\": broken link: /changes.html is not in the book, only /changes.html.gz: "
            "unpack it with gunzip before packing\n")
            << target;
    }
}

// Two files whose names differ only in case, one left out with --exclude: a
// link naming the one left out would open the other, and check says so.
TEST(QuireCheck, ALinkToAFileLeftOutForItsCaseTwinIsNamed)
{
    SourceFolder source;
    // The three links differ only in case. The first names the file that is left out below, the
    // second the one that stays, and the third neither of them. Having both files side by side
    // needs a file system that tells upper from lower case.
    source.Add("index.html", "<a href='docs/func.check_version.html'>lower</a> <a href='docs/func.CHECK_VERSION.html'>upper</a>"
                             " <a href='docs/Func.Check_Version.html'>no such file, as the viewer finds it</a>");
    source.Add("docs/func.CHECK_VERSION.html", "<a href='func.check_version.html'>twin</a>");
    source.Add("docs/func.check_version.html", "<p>lower</p>");
    // Without --exclude both files would get the same book path, so check refuses the folder as a
    // whole and writes to standard error instead of listing problems.
    auto refused = RunCommand(Quire + " check " + Quoted(source.Root()));
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("would both be /docs/func.check_version.html"), std::string::npos) << refused.Err;

    // The excluded name is matched with its case: the file in capitals stays in the book and takes
    // over the lower-case path.
    auto checked = RunCommand(Quire + " check --verbose " + Quoted(source.Root()) + " --exclude /docs/func.check_version.html");
    EXPECT_EQ(checked.ExitCode, 1);
    // A link is reported only when it spells the name of the file left out, because it would then
    // open a different one. The link in capitals names the file that is there, and the mixed
    // spelling names no file at all, so it is simply found without regard to case. The twin's own
    // link is reported too, as it would lead back to the page it stands on.
    EXPECT_EQ(checked.Out,
        "/docs/func.check_version.html: a href=\"func.check_version.html\": link opens another file: it names "
        "docs/func.check_version.html, but the book's /docs/func.check_version.html is docs/func.CHECK_VERSION.html (book "
        "paths are lower case); rename one of the two files\n"
        "/index.html: a href=\"docs/func.check_version.html\": link opens another file: it names "
        "docs/func.check_version.html, but the book's /docs/func.check_version.html is docs/func.CHECK_VERSION.html (book "
        "paths are lower case); rename one of the two files\n")
        << checked.Err;
}

TEST(QuireCheck, TheSampleBookIsSoundAndPacksFromItsBookFileAlone)
{
    auto checked = RunCommand(Quire + " check " + Quoted(SAMPLE_BOOK_DIR));
    EXPECT_EQ(checked.ExitCode, 0) << checked.Err;
    EXPECT_EQ(checked.Out, "");

    SourceFolder output;
    std::string book = output.Path("sample");
    // No option for title, size or pictures is given, so the values looked for below can only have
    // come from the sample's own book file.
    auto packed = RunCommand(Quire + " pack " + Quoted(SAMPLE_BOOK_DIR) + " --viewer /bin/true -o " + book);
    ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
    auto listed = RunCommand(Quire + " list --json " + book);
    // Each text is searched for by itself, so the order of the keys in the listing may change
    // without breaking the test.
    for (const char* expected : { "\"seed\": 42", "\"WindowTitle\": \"Making a Quire\"", "\"WindowWidth\": \"900\"",
             "\"WindowHeight\": \"680\"", "\"LogoEntry\": \"/images/logo.jpg\"", "\"SplashEntry\": \"/images/splash.jpg\"",
             "\"IconEntry\": \"/book.ico\"", "\"EscapeFlag\": \"yes\"" })
        EXPECT_NE(listed.Out.find(expected), std::string::npos) << expected;
    // Here npos is the wanted result. The name must not occur anywhere in the listing, neither as
    // an entry nor in a setting.
    EXPECT_EQ(listed.Out.find("quire.ini"), std::string::npos) << "the book file is not packed";
    // The folder passed before packing; the book is checked as well, because its pages and
    // pictures are then looked up by their stored paths.
    auto checkedBook = RunCommand(Quire + " check " + book);
    EXPECT_EQ(checkedBook.ExitCode, 0);
    EXPECT_EQ(checkedBook.Out, "");
}

}
}
