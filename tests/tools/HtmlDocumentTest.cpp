/*
 * Feeds short HTML and CSS strings to the page and style sheet readers and compares what they
 * find, without touching files or running commands. Titles are compared as optionals, so a missing
 * one differs from any text. References are first flattened to "where=value" strings, so one
 * comparison covers place, value and order.
 */
#include "HtmlDocument.h"

#include <gtest/gtest.h>

namespace quire {
namespace {

TEST(HtmlDocument, TitleIsTheTextOfTheTitleElement)
{
    struct Case {
        const char* html;
        std::optional<std::string> title;
    };
    // White space is trimmed and runs of it shrink to one space, and entities become UTF-8, so
    // &eacute; gives the two bytes C3 A9. An empty title counts as none.
    const Case cases[] = {
        { "<html><head><title>Making a Quire</title></head></html>", "Making a Quire" },
        { "<title>\n  Two\t lines\n</title><p>x", "Two lines" },
        { "<TITLE>Caf&eacute; &amp; tea</TITLE>", "Caf\xC3\xA9 & tea" },
        { "<head><title></title></head>", std::nullopt },
        { "<p>no title at all</p>", std::nullopt },
        { "<p><!-- <title>a comment</title> --></p>", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageTitle(c.html), c.title) << c.html;
}

std::vector<std::string> Listed(const std::vector<PageReference>& references)
{
    std::vector<std::string> out;
    for (const auto& reference : references)
        out.push_back(reference.Where + "=" + reference.Value);
    return out;
}

TEST(HtmlDocument, ReferencesOfAPageInDocumentOrder)
{
    // Names come back in lower case and the fragment stays on x.html#part. The anchor without href
    // and both commented-out images must yield nothing.
    std::string html = "<html><head><link rel=stylesheet href='a.css'><script src=\"s.js\"></script>"
                       "<style>body { background: url( 'bg.png' ) } /* url(no.png) */ @import \"more.css\";</style></head>"
                       "<body background=paper.jpg><a href=\"x.html#part\">x</a><IMG SRC=pic.gif>"
                       "<video src=v.webm poster=p.jpg><source src=v.mp4></video><p style='background:url(dot.png)'>"
                       "<a name=anchor>no href</a><!-- <img src=commented.png> --><iframe src=f.html></iframe></body></html>";
    EXPECT_EQ(Listed(PageReferences(html)),
        (std::vector<std::string> { "link href=a.css", "script src=s.js", "style url()=bg.png", "style @import=more.css",
            "body background=paper.jpg", "a href=x.html#part", "img src=pic.gif", "video src=v.webm", "video poster=p.jpg",
            "source src=v.mp4", "p style url()=dot.png", "iframe src=f.html" }));
}

TEST(HtmlDocument, ReferencesOfAStyleSheet)
{
    // Without a page around it, a reference carries no element name. The empty url() and
    // format('woff2') are not references.
    EXPECT_EQ(Listed(StyleReferences("@import 'base.css';\n.a { background: url(\"i/a.png\") }\n"
                                     "/* url(old.png) */ .b { src: url(fonts/f.woff2) format('woff2') } .c { x: url() }")),
        (std::vector<std::string> { "@import=base.css", "url()=i/a.png", "url()=fonts/f.woff2" }));
}

}
}
