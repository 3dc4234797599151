/*
 * Pins, byte for byte, the header text the server puts before an entry, a part of one or an error.
 * A lower-cased path becomes a content kind by its last extension, the kind selects a Content-type
 * line, and the composing functions join that line with sizes and a Connection line into the full
 * header block. The kind numbers link these steps, so the tables here fix both the number for an
 * extension and the line for a number. The functions are tested as plain calls from values to
 * text, with no server running.
 */
#include "ResponseComposition.h"

#include <gtest/gtest.h>

using namespace quire;

namespace {

struct KindCase {
    // Has to be lower case already: the row /A.HTML expects kind 60, which shows that
    // ContentKindOf does not lower the path itself.
    std::string LoweredPath;
    int ExpectedKind;
    std::string ExpectedTypeLine;
};

// These rows have no name of their own and the suite has no name generator, so the path is what
// identifies a failing row.
void PrintTo(const KindCase& value, std::ostream* out)
{
    *out << value.LoweredPath;
}

class ContentKindTest : public testing::TestWithParam<KindCase> { };

TEST_P(ContentKindTest, TheNamesLastExtensionDecides)
{
    EXPECT_EQ(ContentKindOf(GetParam().LoweredPath), GetParam().ExpectedKind) << GetParam().LoweredPath;
    // Looks up the expected kind, not the computed one, so a wrong kind and a wrong type line fail
    // separately.
    EXPECT_EQ(std::string(ContentTypeLine(GetParam().ExpectedKind)), GetParam().ExpectedTypeLine);
}

INSTANTIATE_TEST_SUITE_P(Table, ContentKindTest,
    testing::Values(
        KindCase { "/index.html", 1, "Content-type: text/html\n" },
        KindCase { "/old.htm", 1, "Content-type: text/html\n" },
        KindCase { "/readme.txt", 2, "Content-type: text/plain\n" },
        KindCase { "/file_id.nfo", 2, "Content-type: text/plain\n" },
        KindCase { "/a.doc", 3, "Content-type: application/msword\n" },
        KindCase { "/a.docx", 60, "" },
        KindCase { "/a.jpg", 4, "Content-type: image/jpeg\n" },
        KindCase { "/a.jpeg", 4, "Content-type: image/jpeg\n" },
        KindCase { "/a.gif", 5, "Content-type: image/gif\n" },
        KindCase { "/a.bmp", 6, "Content-type: image/x-ms-bmp\n" },
        KindCase { "/a.png", 7, "Content-type: image/x-png\n" },
        KindCase { "/a.pdf", 8, "Content-type: application/pdf\n" },
        KindCase { "/a.mov", 9, "Content-type: video/quicktime\n" },
        KindCase { "/a.qt", 9, "Content-type: video/quicktime\n" },
        KindCase { "/a.ra", 10, "Content-type: application/x-pn-realaudio\n" },
        KindCase { "/a.rar", 60, "" },
        KindCase { "/a.rm", 10, "Content-type: application/x-pn-realaudio\n" },
        KindCase { "/a.wav", 11, "Content-type: audio/x-wav\n" },
        KindCase { "/a.mp3", 12, "Content-type: audio/x-mpeg-3\n" },
        KindCase { "/a.avi", 13, "Content-type: video/x-msvideo\n" },
        KindCase { "/a.mpe", 14, "Content-type: video/mpeg\n" },
        KindCase { "/a.mpg", 14, "Content-type: video/mpeg\n" },
        KindCase { "/a.mpeg", 14, "Content-type: video/mpeg\n" },
        KindCase { "/a.asf", 15, "Content-type: video/x-ms-asf\n" },
        KindCase { "/a.wmv", 16, "Content-type: video/x-ms-wmv\n" },
        KindCase { "/a.wma", 17, "Content-type: audio/x-ms-wma\n" },
        KindCase { "/a.css", 18, "Content-type: text/css\n" },
        KindCase { "/a.js", 19, "Content-type: text/javascript\n" },
        KindCase { "/a.ppt", 20, "Content-type: application/ms-powerpoint\n" },
        // Only the last extension of the last segment counts: dots before
        // it and folders' names do not (documentation generators name pages
        // after the classes and methods they describe).
        KindCase { "/a.js.html", 1, "Content-type: text/html\n" },
        KindCase { "/notes.txt/page.html", 1, "Content-type: text/html\n" },
        KindCase { "/gtk4/class.cssprovider.html", 1, "Content-type: text/html\n" },
        KindCase { "/gtk4/class.range.html", 1, "Content-type: text/html\n" },
        KindCase { "/gtk4/method.fixed.move.html", 1, "Content-type: text/html\n" },
        KindCase { "/gtk4/property.aboutdialog.documenters.html", 1, "Content-type: text/html\n" },
        KindCase { "/std/ops/struct.range.html", 1, "Content-type: text/html\n" },
        KindCase { "/a.html/readme", 60, "" },
        KindCase { "/a.html/", 60, "" },
        KindCase { "/a.", 60, "" },
        KindCase { "/.css", 18, "Content-type: text/css\n" },
        KindCase { "/style.css.map", 60, "" },
        KindCase { "/new folder/page.asp", 60, "" },
        KindCase { "", 60, "" },
        KindCase { "/A.HTML", 60, "" },
        // The added rows, each where the original rows leave no type.
        KindCase { "/figure.svg", 21, "Content-type: image/svg+xml\n" },
        KindCase { "/a.webp", 22, "Content-type: image/webp\n" },
        KindCase { "/favicon.ico", 23, "Content-type: image/x-icon\n" },
        KindCase { "/app.mjs", 24, "Content-type: text/javascript\n" },
        KindCase { "/data.json", 25, "Content-type: application/json\n" },
        KindCase { "/feed.xml", 26, "Content-type: application/xml\n" },
        KindCase { "/f.woff", 27, "Content-type: font/woff\n" },
        KindCase { "/f.woff2", 28, "Content-type: font/woff2\n" },
        KindCase { "/f.ttf", 29, "Content-type: font/ttf\n" },
        KindCase { "/f.otf", 30, "Content-type: font/otf\n" },
        KindCase { "/v.mp4", 31, "Content-type: video/mp4\n" },
        KindCase { "/v.m4v", 31, "Content-type: video/mp4\n" },
        KindCase { "/s.m4a", 32, "Content-type: audio/mp4\n" },
        KindCase { "/v.webm", 33, "Content-type: video/webm\n" },
        KindCase { "/s.ogg", 34, "Content-type: audio/ogg\n" },
        KindCase { "/s.oga", 34, "Content-type: audio/ogg\n" },
        KindCase { "/v.ogv", 35, "Content-type: video/ogg\n" },
        KindCase { "/s.opus", 34, "Content-type: audio/ogg\n" },
        KindCase { "/s.flac", 36, "Content-type: audio/flac\n" },
        KindCase { "/m.wasm", 37, "Content-type: application/wasm\n" },
        KindCase { "/c.vtt", 38, "Content-type: text/vtt\n" },
        KindCase { "/readme.md", 39, "Content-type: text/markdown; charset=utf-8\n" },
        KindCase { "/_downloads/example.py", 40, "Content-type: text/x-python; charset=utf-8\n" },
        KindCase { "/table.csv", 41, "Content-type: text/csv; charset=utf-8\n" },
        KindCase { "/conf.yml", 42, "Content-type: text/yaml; charset=utf-8\n" },
        KindCase { "/conf.yaml", 42, "Content-type: text/yaml; charset=utf-8\n" },
        KindCase { "/sources.tar.gz", 43, "Content-type: application/gzip\n" },
        KindCase { "/figure.svg.gz", 43, "Content-type: application/gzip\n" },
        // A compressed page is what its last extension says; quire pack and check warn about it.
        KindCase { "/changes.txt.gz", 43, "Content-type: application/gzip\n" },
        // Original and added rows alike, only the last extension counts.
        KindCase { "/f.woff2.svg", 21, "Content-type: image/svg+xml\n" },
        KindCase { "/a.js.json", 25, "Content-type: application/json\n" },
        KindCase { "/figure.svg.html", 1, "Content-type: text/html\n" },
        KindCase { "/data.json.ppt", 20, "Content-type: application/ms-powerpoint\n" },
        KindCase { "/clip.webm.avi", 13, "Content-type: video/x-msvideo\n" },
        KindCase { "/a.js/clip.webm", 33, "Content-type: video/webm\n" },
        KindCase { "/app.js/x.mjs", 24, "Content-type: text/javascript\n" },
        KindCase { "/a.mp4.mp3", 12, "Content-type: audio/x-mpeg-3\n" }));

// The dot belongs to the result and the case is kept, so readme.MD gives .MD. A dot in a folder's
// name is ignored: /a.js/clip has no extension. A final dot gives "." and not an empty text, yet
// the table above gives /a. kind 60, since no row of it is a bare dot.
TEST(LastExtensionTest, IsTheLastSegmentsTextFromItsLastDot)
{
    struct Case {
        std::string_view Path;
        std::string_view Extension;
    };
    for (const Case& item : std::initializer_list<Case> {
             { "/class.Range.html", ".html" },
             { "/sources.tar.gz", ".gz" },
             { "/a.js/clip", "" },
             { "/folder.d/", "" },
             { "readme.MD", ".MD" },
             { "/a.", "." },
             { "", "" },
         })
        EXPECT_EQ(LastExtension(item.Path), item.Extension) << item.Path;
}

struct HeaderCase {
    const char* Name;
    int Kind;
    // 64 bits wide, because one row holds 5000000000, more than 32 bits can carry.
    int64_t Size;
    std::string Expected;
};

// Prints the short name; the expected header text would make the test's parameter hard to read in
// a report.
void PrintTo(const HeaderCase& value, std::ostream* out)
{
    *out << value.Name;
}

class EntryHeadersTest : public testing::TestWithParam<HeaderCase> { };

TEST_P(EntryHeadersTest, AreExactlyTheseLines)
{
    EXPECT_EQ(EntryResponseHeaders(GetParam().Kind, GetParam().Size), GetParam().Expected);
}

// Two choices are made here. Cache-Control appears in the rows for kinds 1 and 2, and not in those
// for 5, 18 and 60. Connection depends on the size: 1500000 still says Close and 1500001 says
// Keep-Alive. A kind with an empty type line leaves no gap, because the line feed is part of the
// type line and goes with it.
INSTANTIATE_TEST_SUITE_P(Cases, EntryHeadersTest,
    testing::Values(
        HeaderCase { "HtmlPage", 1, 1000,
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/html\n"
            "Cache-Control: no-cache, no-store, must-revalidate\nContent-Length: 1000\nConnection: Close\n\n" },
        HeaderCase { "PlainText", 2, 5,
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/plain\n"
            "Cache-Control: no-cache, no-store, must-revalidate\nContent-Length: 5\nConnection: Close\n\n" },
        HeaderCase { "UnknownKind", 60, 10,
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 10\nConnection: Close\n\n" },
        HeaderCase { "EmptyEntry", 18, 0,
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/css\nContent-Length: 0\n"
            "Connection: Close\n\n" },
        HeaderCase { "LargeGif", 5, 2000000,
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: image/gif\nContent-Length: 2000000\n"
            "Connection: Keep-Alive\n\n" },
        HeaderCase { "ExactlyAtTheThreshold", 60, 1500000,
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 1500000\nConnection: Close\n\n" },
        HeaderCase { "OneByteOver", 60, 1500001,
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 1500001\nConnection: Keep-Alive\n\n" },
        HeaderCase { "PastFourGibibytes", 60, 5000000000,
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 5000000000\nConnection: Keep-Alive\n\n" }),
    [](const testing::TestParamInfo<HeaderCase>& param) { return std::string(param.param.Name); });

// A plain TEST can share this name with the parameterized suite, because GoogleTest registers that
// one as Cases/EntryHeadersTest.
TEST(EntryHeadersTest, NoCacheControlForAnAddedKind)
{
    // Running up to LastContentKind takes in a new kind as soon as that constant is raised.
    for (int kind = 21; kind <= LastContentKind; ++kind) {
        EXPECT_EQ(EntryResponseHeaders(kind, 7),
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\n" + std::string(ContentTypeLine(kind))
                + "Content-Length: 7\nConnection: Close\n\n")
            << kind;
        // The comparison above builds its expectation from the same type line, so it would still
        // pass if the line were empty. This check catches a kind that was numbered but given no
        // line.
        EXPECT_NE(ContentTypeLine(kind), "");
    }
}

TEST(PartialHeadersTest, AreTheEntryLinesWithStatusAndRange)
{
    // Both ends of the range are inclusive, so 10-19 is 19 - 10 + 1 = 10 bytes. The total of 1000
    // appears in Content-Range only, and Content-Length is that of the part.
    EXPECT_EQ(PartialResponseHeaders(1, 10, 19, 1000),
        "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: text/html\n"
        "Cache-Control: no-cache, no-store, must-revalidate\nContent-Range: bytes 10-19/1000\nContent-Length: 10\n"
        "Connection: Close\n\n");
    // The part is 1000000 bytes, below the 1500000 threshold, yet the line says Keep-Alive: the
    // size of the whole entry decides, not the size of the part.
    EXPECT_EQ(PartialResponseHeaders(33, 499000000, 499999999, 500000000),
        "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: video/webm\n"
        "Content-Range: bytes 499000000-499999999/500000000\nContent-Length: 1000000\nConnection: Keep-Alive\n\n");
    // The smallest range: first and last are the same offset, and that still means one byte.
    EXPECT_EQ(PartialResponseHeaders(60, 0, 0, 1),
        "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-Range: bytes 0-0/1\n"
        "Content-Length: 1\nConnection: Close\n\n");
    // Offsets past 2147483647 would not fit a signed 32-bit number, so this call fails if a
    // position is narrowed on the way to the text.
    EXPECT_EQ(PartialResponseHeaders(33, 2684354559, 2684354559, 2684354560),
        "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: video/webm\n"
        "Content-Range: bytes 2684354559-2684354559/2684354560\nContent-Length: 1\nConnection: Keep-Alive\n\n");
}

TEST(UnsatisfiableRangeTest, NamesTheEntrySize)
{
    // The star stands where the range would be, and the size behind it tells the client which
    // offsets exist. Content-Length 0 lets the client finish without waiting for a body.
    EXPECT_EQ(UnsatisfiableRangeResponse(1234),
        "HTTP/1.1 416 Range Not Satisfiable\nExpires: -1\nPragma: no-cache\nContent-Range: bytes */1234\n"
        "Content-Length: 0\nConnection: Close\n\n");
}

TEST(NotFoundResponseTest, IsThe105ByteAnswer)
{
    // The order differs from the entry headers, and "close" is in lower case here where they write
    // "Close". There is no Content-Length, so the end of the connection marks the end of the
    // answer.
    std::string expected = "HTTP/1.1 404 Not Found\nPragma: no-cache\nCache-Control: no-cache, no-store\n"
                           "Expires: -1\nConnection: close\n\n";
    EXPECT_EQ(NotFoundResponse(), expected);
    // The six lines take 23, 17, 34, 12, 18 and 1 bytes with their line feeds, which makes 105.
    EXPECT_EQ(NotFoundResponse().size(), 105u);
}

// Lines end in a bare line feed throughout. A client or test that splits the headers from the body
// has to look for two line feeds in a row, not for CRLF CRLF.
TEST(ResponseTextTest, NoCarriageReturnAnywhere)
{
    // Sizes 1 and 2000000 lie on the two sides of the Keep-Alive threshold, so both Connection
    // lines are searched for each of these kinds.
    for (int kind : { 1, 2, 3, 7, 18, 19, 20, 60 }) {
        EXPECT_EQ(EntryResponseHeaders(kind, 1).find('\r'), std::string::npos);
        EXPECT_EQ(EntryResponseHeaders(kind, 2000000).find('\r'), std::string::npos);
    }
    EXPECT_EQ(NotFoundResponse().find('\r'), std::string::npos);
    EXPECT_EQ(PartialResponseHeaders(1, 0, 1, 2).find('\r'), std::string::npos);
    EXPECT_EQ(UnsatisfiableRangeResponse(0).find('\r'), std::string::npos);
}

}
