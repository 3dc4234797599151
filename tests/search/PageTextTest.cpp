/*
 * Follows a page from raw bytes to a search hit: its character set is worked out, its HTML is
 * reduced to a title, a body and heading ranges, and the body is cut into words that an index can
 * find. ExtractPageTextFromUtf8 is used where markup alone matters, ExtractPageText where the
 * bytes must be decoded first. Folding and query parsing are checked on their own, since a query
 * finds a word only if both are brought to the same form. The malformed pages run through
 * extraction, indexing and search together.
 */
#include "BookIndex.h"
#include "PageText.h"
#include "SearchWords.h"

#include <gtest/gtest.h>

#include <chrono>

namespace quire::search {
namespace {

// Body is one line of text in which any run of white space is a single blank. Block tags and table
// cells part words, inline tags such as b and wbr do not, so "bold</b>world" stays one word.
TEST(PageText, OnlyTheTextAReaderSees)
{
    struct Case {
        const char* html;
        const char* body;
    };
    // What is left open decides what is lost: an unclosed quote, comment or script swallows the
    // rest of the page, but an unclosed nav gives its text back. Closed navs are counted as they
    // nest, so "Index" after the inner </nav> is still dropped. A "<" before a blank or digit is
    // plain text. &#128; is read as the windows-1252 euro sign, and numbers that are no character
    // become U+FFFD.
    const Case cases[] = {
        { "<p>Hello <b>bold</b>world</p><p>Next</p>", "Hello boldworld Next" },
        { "<script>var hidden = 'secret';</script>shown<style>p { color: red }</style>", "shown" },
        { "<SCRIPT type=x>if (a < b) { x = '</p>'; }</SCRIPT >after", "after" },
        { "<noscript>no scripts</noscript><template><p>later</p></template>kept", "kept" },
        { "a<!-- a <b>comment</b> -->b <!---->c<!-->d", "ab cd" },
        { "<!DOCTYPE html><?xml version='1.0'?>text", "text" },
        { "x &lt; y &amp;&amp; caf&eacute; &#233;&#xE9; &copy2024 &bogus; &", "x < y && caf\xC3\xA9 \xC3\xA9\xC3\xA9 \xC2\xA9" "2024 &bogus; &" },
        { "&#128; &#0; &#x110000;", "\xE2\x82\xAC \xEF\xBF\xBD \xEF\xBF\xBD" },
        { "one&nbsp;two\n\n\t three", "one two three" },
        { "<td>cell</td><td>next</td>", "cell next" },
        { "<a href=\"x>y\" title='<p>'>link</a>", "link" },
        { "<img alt=\"picture words\">caption", "caption" },
        { "3 < 4 and <3", "3 < 4 and <3" },
        { "<textarea>a <b>not a tag</b></textarea>", "a <b>not a tag</b>" },
        { "<p>open <a href='never closed>rest of the page", "open" },
        { "before<!-- never closed <p>rest", "before" },
        { "before<script>never closed", "before" },
        { "un<wbr>broken", "unbroken" },
        { "<header>Book <nav><a>Contents</a> <nav>Next</nav> <a>Index</a></nav></header><h1>Page</h1>", "Book Page" },
        { "<p>before</p><nav>never closed <b>but kept</b>", "before never closed but kept" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractPageTextFromUtf8(c.html).Body, c.body) << c.html;
}

// Title text stays out of Body, and a title inside svg counts for neither. A heading inside nav is
// dropped with it, and an unclosed heading runs to the end of the body.
TEST(PageText, TitleAndHeadingsKeptApart)
{
    PageText page = ExtractPageTextFromUtf8(
        "<html><head><title>\n The  Title &amp; more</title></head><body><h1>First heading</h1><p>text</p>"
        "<H2 class=x>Second</h2>after<nav><h2>Contents</h2>list</nav><h3>never closed<svg><title>not the title</title></svg>");
    EXPECT_EQ(page.Title, "The Title & more");
    EXPECT_EQ(page.Body, "First heading text Second after never closed");
    std::vector<std::string> headings;
    // Ranges are byte offsets into Body with End just past the last byte: "First heading" is 0 to
    // 13. Any later change to Body's text would shift them.
    for (const auto& range : page.Headings)
        headings.push_back(page.Body.substr(range.Begin, range.End - range.Begin));
    EXPECT_EQ(headings, (std::vector<std::string> { "First heading", "Second", "never closed" }));
}

TEST(PageText, ThePagesOwnCharacterSet)
{
    struct Case {
        // A std::string because two cases hold zero bytes, which would end a plain C string. Those
        // give their length by hand, 10 and 29, and it must be changed with the text.
        std::string bytes;
        const char* charset;
        const char* body;
    };
    // The charset column is the name reported, in lower case, not always the one used to decode:
    // "no-such-set" is reported as declared, yet its \xE9 is still read as an accented e. A page
    // that declares nothing, or iso-8859-1, is taken as windows-1252. A byte order mark is enough
    // without a meta tag and leaves no trace in the body.
    const Case cases[] = {
        { "caf\xE9 \x93quoted\x94", "windows-1252", "caf\xC3\xA9 \xE2\x80\x9Cquoted\xE2\x80\x9D" },
        { "<meta charset=\"UTF-8\">caf\xC3\xA9", "utf-8", "caf\xC3\xA9" },
        { "<META http-equiv=Content-Type content='text/html; charset=iso-8859-1'>caf\xE9", "windows-1252", "caf\xC3\xA9" },
        { "<meta http-equiv=\"content-type\" content=\"text/html;charset=ISO-8859-2\">\xB1", "iso-8859-2", "\xC4\x85" },
        { "<meta charset=koi8-r>\xC1\xC2", "koi8-r", "\xD0\xB0\xD0\xB1" },
        { "\xEF\xBB\xBF<p>caf\xC3\xA9", "utf-8", "caf\xC3\xA9" },
        { std::string("\xFF\xFE<\0p\0>\0\xE9\0", 10), "utf-16le", "\xC3\xA9" },
        { "<meta charset=utf-8>bad \xFF byte", "utf-8", "bad \xEF\xBF\xBD byte" },
        { "<meta charset=no-such-set>caf\xE9", "no-such-set", "caf\xC3\xA9" },
        { std::string("<meta charset=utf-8>zero\0byte", 29), "utf-8", "zero byte" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PageCharset(c.bytes), c.charset) << c.bytes;
        EXPECT_EQ(ExtractPageText(c.bytes).Body, c.body) << c.bytes;
    }
}

// Not a speed test: a bound a linear pass meets a hundred times over, which
// only a hang or a quadratic pass misses.
TEST(PageText, MalformedPagesAreReadIndexedAndFound)
{
    const std::string line(10 * 1024 * 1024, 'x');
    // In turn: one word of 10 MiB, nothing but tag openings, tags and entities that never finish,
    // end tags that almost match, and a cycle through the byte values 1 to 250. Each aims at a
    // scan that might start over from every "<" or "&".
    const std::string pages[] = {
        "<p>" + line,
        std::string(5 * 1024 * 1024, '<'),
        [&] { std::string s; while (s.size() < line.size()) s += "<a href='x' <b <!- &#x &am </ "; return s; }(),
        [&] { std::string s; while (s.size() < line.size()) s += "<script></scrip </scriptx <title></titl "; return s; }(),
        [&] { std::string s; for (size_t i = 0; i < line.size(); ++i) s += static_cast<char>(1 + i * 7919 % 250); return s; }(),
    };
    for (const auto& page : pages) {
        auto start = std::chrono::steady_clock::now();
        PageText text = ExtractPageText(page);
        // One byte can grow to three at most: \x93 in windows-1252 becomes \xE2\x80\x9C, and
        // U+FFFD also takes three.
        EXPECT_LE(text.Body.size(), page.size() * 3);
        // Indexed and searched whole, a word of it finds it with a snippet of a few lines.
        IndexBuilder builder;
        // The builder gets the raw page, not the text extracted above, so it does its own decoding
        // and extraction.
        builder.AddPage(0, "/malformed.html", page);
        BookIndex index = builder.Finish();
        std::string firstWord;
        // The callback cannot end the walk, so once a word is held the later ones are passed over.
        ForEachWord(text.Body, [&](TextWord word) {
            if (!firstWord.empty())
                return;
            // At most 30 bytes of it, ending between characters, as a prefix.
            size_t end = std::min(word.End, word.Begin + 30);
            // Bytes of the form 10xxxxxx continue a character. If a three-byte character starts at
            // byte 29 of the word, the cut at 30 falls inside it and moves back to 29. A word that
            // ends within the limit is left whole.
            while (end < word.End && (static_cast<unsigned char>(text.Body[end]) & 0xC0) == 0x80)
                --end;
            firstWord = text.Body.substr(word.Begin, end - word.Begin);
        });
        if (!firstWord.empty()) {
            // With no blank after it the word is searched as a prefix, so 30 letters find the word
            // of 10 MiB.
            auto results = index.Search(firstWord);
            ASSERT_EQ(results.Hits.size(), 1u) << firstWord;
            EXPECT_LT(results.Hits[0].Excerpt.Text.size(), 1000u);
        }
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(seconds, 30.0);
    }
}

TEST(SearchWords, WordsCompareWithoutCaseOrAccents)
{
    struct Case {
        const char* word;
        const char* folded;
    };
    // Folding can lengthen a word: one letter may become two, as in "strasse", "aero" and "thing".
    // Composed and decomposed accents must end up the same, hence "cafe" twice. Literals are split
    // before an "e" or a digit because C++ would read it as part of the hex escape.
    const Case cases[] = {
        { "Asyncio", "asyncio" }, { "CAF\xC3\x89", "cafe" }, { "cafe\xCC\x81", "cafe" }, { "Stra\xC3\x9F" "e", "strasse" },
        { "\xEF\xAC\x81nd", "find" }, { "\xC3\x85ngstr\xC3\xB6m", "angstrom" }, { "\xCE\x86\xCE\xA3\xCE\xA4\xCE\x91", "\xCE\xB1\xCF\x83\xCF\x84\xCE\xB1" },
        // Letters no decomposition takes to plain Latin, spelled as readers do.
        { "S\xC3\xB8rensen", "sorensen" }, { "\xC5\x81ukasz", "lukasz" }, { "STRASSE", "strasse" }, { "\xC4\xB0stanbul", "istanbul" },
        { "\xC4\xB1stanbul", "istanbul" }, { "\xC3\x86r\xC3\x98", "aero" }, { "\xC5\x92uvre", "oeuvre" }, { "\xC4\x90or\xC4\x91" "e", "dorde" },
        { "\xC3\x9Eing", "thing" }, { "\xEF\xBC\xA1\xEF\xBD\x82\xEF\xBD\x83", "abc" }, { "\xE2\x84\x8Cilbert", "hilbert" },
        // Scripts without case stay as they are.
        { "\xE6\x9D\xB1\xE4\xBA\xAC", "\xE6\x9D\xB1\xE4\xBA\xAC" }, { "\xEC\x95\x88\xEB\x85\x95", "\xEC\x95\x88\xEB\x85\x95" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(FoldWord(c.word), c.folded) << c.word;
}

TEST(SearchWords, QueryWordsAndTheOneBeingTyped)
{
    QueryWords typed = ParseQuery("  Tea, CAF\xC3\x89-au-lait");
    EXPECT_EQ(typed.Words, (std::vector<std::string> { "tea", "cafe-au-lait" }));
    // Parts runs parallel to Words: empty for a simple word, the pieces for a joined one.
    EXPECT_EQ(typed.Parts, (std::vector<std::vector<std::string>> { {}, { "cafe", "au", "lait" } }));
    EXPECT_TRUE(typed.LastIsPrefix);
    QueryWords joined = ParseQuery("std::Vector asyncio.gather pg_stat_activity a:b x..y ");
    // A double colon, a single dot and an underscore between letters join; a single colon and two
    // dots separate.
    EXPECT_EQ(joined.Words, (std::vector<std::string> { "std::vector", "asyncio.gather", "pg_stat_activity", "a", "b", "x", "y" }));
    EXPECT_FALSE(joined.LastIsPrefix);
    EXPECT_FALSE(ParseQuery("done ").LastIsPrefix);
    // Japanese by pairs of characters, the Latin word beside them whole:
    // "Python\u3067\u66F8\u304F" (written in Python).
    QueryWords paired = ParseQuery("Python\xE3\x81\xA7\xE6\x9B\xB8\xE3\x81\x8F");
    // The voiced syllable keeps its voicing mark, decomposed: "te" and "de" differ.
    EXPECT_EQ(paired.Words, (std::vector<std::string> { "python", "\xE3\x81\xA6\xE3\x82\x99\xE6\x9B\xB8", "\xE6\x9B\xB8\xE3\x81\x8F" }));
    // A lone character has no neighbour to pair with and stands as a word itself.
    EXPECT_EQ(ParseQuery("\xE6\x9D\xB1 ").Words, (std::vector<std::string> { "\xE6\x9D\xB1" }));
    EXPECT_TRUE(ParseQuery("?! ").Words.empty());
}

}
}
