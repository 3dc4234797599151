// The request handling from received bytes to the bytes it sends, no socket.

#include "BookWriter.h"
#include "RequestHandler.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace quire;
using namespace quire::test;

namespace {

// The whole answer for a missing entry when no preview answers are set: headers and a blank line,
// with no body and no Content-Length, so the closing connection marks its end.
const std::string NotFound = "HTTP/1.1 404 Not Found\nPragma: no-cache\nCache-Control: no-cache, no-store\n"
                             "Expires: -1\nConnection: close\n\n";

// Gives each test a small book on disk and a handler over it. Members are destroyed in reverse
// order, so the handler goes before the book, and the book before its folder.
class RequestHandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        std::string path = WriteBook(m_folder.File("book"),
            {
                { "/index.html", TextBytes("<h1>hi</h1>") },
                { "/dup.txt", TextBytes("one") },
                { "/dvp.txt", TextBytes("two") },
                { "/movie.avi", PatternBytes(1600000, 11) },
                { "/style.css", TextBytes("p{}") },
                { "/odd?v=1.html", TextBytes("odd") },
            });
        // The entry is written as /dvp.txt and renamed in the file to a path of the same length,
        // which leaves two entries under /dup.txt. This has to come before OpenBook, so that the
        // opened book has both.
        RewriteStoredPath(path, "/dvp.txt", "/dup.txt");
        m_book = OpenBook(path);
        m_handler = std::make_unique<RequestHandler>(m_book);
    }

    // Gives Bytes alone and drops any Stream, so for a large entry the result is its headers
    // without the body.
    std::string Sent(std::string_view received) { return AsString(m_handler->Handle(received).Bytes); }

    TempFolder m_folder;
    Book m_book;
    std::unique_ptr<RequestHandler> m_handler;
};

TEST_F(RequestHandlerTest, FewerThanFourBytesAreAShortRead)
{
    for (std::string_view received : { "", "G", "GE", "GET" }) {
        Answer answer = m_handler->Handle(received);
        EXPECT_TRUE(answer.ShortRead) << received;
        EXPECT_TRUE(answer.Bytes.empty());
    }
    // Four bytes are enough to leave the short read, even with no path after the method.
    EXPECT_FALSE(m_handler->Handle("GET ").ShortRead);
}

TEST_F(RequestHandlerTest, ServedEntryIsHeadersThenBody)
{
    // Header lines end in a bare newline, not CRLF, and an empty line parts them from the body.
    // The length 11 is that of "<h1>hi</h1>".
    EXPECT_EQ(Sent("GET /index.html HTTP/1.1\r\n\r\n"),
        "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/html\n"
        "Cache-Control: no-cache, no-store, must-revalidate\nContent-Length: 11\nConnection: Close\n\n<h1>hi</h1>");
}

TEST_F(RequestHandlerTest, EveryEntryUnderThePathInListOrder)
{
    std::string head = "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/plain\n"
                       "Cache-Control: no-cache, no-store, must-revalidate\nContent-Length: 3\nConnection: Close\n\n";
    // The upper-case request finds the lower-case stored path. Both entries are sent as complete
    // responses, one after the other, each with its own headers.
    EXPECT_EQ(Sent("GET /DUP.TXT HTTP/1.1\r\n\r\n"), head + "one" + head + "two");
}

TEST_F(RequestHandlerTest, HeadGetsTheHeadersOfGetWithoutBodies)
{
    struct Case {
        std::string Path;
        std::string Headers;
    };
    // The second argument is the body size in bytes. /DUP.TXT names two entries of three bytes, so
    // HEAD gives two header blocks in a row.
    const std::vector<Case> cases {
        { "/index.html", EntryResponseHeaders(1, 11) },
        { "/DUP.TXT", EntryResponseHeaders(2, 3) + EntryResponseHeaders(2, 3) },
        { "/movie.avi", EntryResponseHeaders(13, 1600000) },
        { "/none.html", NotFound },
    };
    // The GET comparison stops after the first empty line, because in a GET for /DUP.TXT the body
    // "one" stands between the two header blocks that HEAD sends back to back.
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Path);
        Answer head = m_handler->Handle("HEAD " + item.Path + " HTTP/1.1\r\n\r\n");
        EXPECT_FALSE(head.Stream);
        EXPECT_EQ(AsString(head.Bytes), item.Headers);
        // GET sends the same headers, each followed by its body.
        EXPECT_TRUE(Sent("GET " + item.Path + " HTTP/1.1\r\n\r\n").starts_with(item.Headers.substr(0, item.Headers.find("\n\n") + 2)));
    }
    // HEAD honours a range as well: bytes 0 to 1 are inclusive, so the length is 2 out of 11.
    EXPECT_EQ(Sent("HEAD /index.html HTTP/1.1\r\nRange: bytes=0-1\r\n\r\n"),
        "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: text/html\n"
        "Cache-Control: no-cache, no-store, must-revalidate\nContent-Range: bytes 0-1/11\nContent-Length: 2\n"
        "Connection: Close\n\n");
}

TEST_F(RequestHandlerTest, AForeignHostGetsMisdirectedAndNothingOfTheBook)
{
    const std::string misdirected = "HTTP/1.1 421 Misdirected Request\nContent-Length: 0\nConnection: close\n\n";
    // Until the port is known, any Host is foreign.
    EXPECT_EQ(Sent("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:20000\r\n\r\n"), misdirected);
    m_handler->SetServedPort(20000);
    // Once the port is set, the matching Host gets the same answer as a request with no Host line,
    // which is served even before the port is known.
    EXPECT_EQ(Sent("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:20000\r\n\r\n"), Sent("GET /index.html HTTP/1.1\r\n\r\n"));
    EXPECT_EQ(Sent("GET /index.html HTTP/1.1\r\nHost: attacker.example\r\n\r\n"), misdirected);
    // The right port does not make up for another host name. The refusal also has to come without
    // a stream, or the entry's body would follow the 421.
    Answer large = m_handler->Handle("GET /movie.avi HTTP/1.1\r\nHost: attacker.example:20000\r\n\r\n");
    EXPECT_FALSE(large.Stream);
    EXPECT_EQ(AsString(large.Bytes), misdirected);
}

TEST_F(RequestHandlerTest, PreviewAnswersTheTopAMissingPageAndKeepsConnections)
{
    // Without preview answers the connection ends after the answer, even for an HTTP/1.1 request.
    EXPECT_FALSE(m_handler->Handle("GET /index.html HTTP/1.1\r\n\r\n").KeepOpen);
    // The start page is given as a plain path; the space in it must appear as %20 in the Location
    // header.
    m_handler->SetPreviewAnswers({ "/my start.html" });
    Answer top = m_handler->Handle("GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(AsString(top.Bytes), "HTTP/1.1 302 Found\nLocation: /my%20start.html\nContent-Length: 0\nConnection: keep-alive\n\n");
    EXPECT_TRUE(top.KeepOpen);
    // A query after the slash still counts as the top. HTTP/1.0 does not keep connections by
    // default, so this answer says close.
    EXPECT_EQ(Sent("GET /?x=1 HTTP/1.0\r\n\r\n"), "HTTP/1.1 302 Found\nLocation: /my%20start.html\nContent-Length: 0\nConnection: close\n\n");

    Answer missing = m_handler->Handle("GET /A<b>.html HTTP/1.1\r\n\r\n");
    std::string page = AsString(missing.Bytes);
    EXPECT_TRUE(page.starts_with("HTTP/1.1 404 Not Found\n")) << page;
    EXPECT_NE(page.find("Content-type: text/html; charset=utf-8\n"), std::string::npos) << page;
    // The page shows the path in lower case and with its angle brackets escaped, so that a browser
    // does not take part of the requested name as markup.
    EXPECT_NE(page.find("/a&lt;b&gt;.html"), std::string::npos) << page;
    EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
    EXPECT_TRUE(missing.KeepOpen);
    // The body starts two characters past the start of the empty line. On a kept connection the
    // client finds the end of the answer by Content-Length, so a wrong count would spoil the next
    // answer.
    size_t body = page.find("\n\n") + 2;
    EXPECT_NE(page.find("Content-Length: " + std::to_string(page.size() - body) + "\n"), std::string::npos) << page;
    EXPECT_EQ(Sent("HEAD /a.html HTTP/1.1\r\n\r\n").find("<html>"), std::string::npos);

    Answer kept = m_handler->Handle("GET /index.html HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(kept.KeepOpen);
    // For a kept connection the entry's usual "Connection: Close" gives way to keep-alive, and the
    // body follows unchanged.
    EXPECT_NE(AsString(kept.Bytes).find("\nConnection: keep-alive\n\n<h1>hi</h1>"), std::string::npos);
    // Two answers to one request, or a peer that asks, end the connection, with the book's own bytes.
    Answer twice = m_handler->Handle("GET /dup.txt HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(twice.KeepOpen);
    EXPECT_EQ(AsString(twice.Bytes).find("keep-alive"), std::string::npos);
    Answer closing = m_handler->Handle("GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_FALSE(closing.KeepOpen);
    m_handler->SetPreviewAnswers({ "/index.html" });
    EXPECT_EQ(AsString(closing.Bytes), Sent("GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n"));
}

TEST_F(RequestHandlerTest, NotFoundOnlyWhenMoreThanFiveBytesArrived)
{
    // "GET /" is exactly five bytes and gets no bytes at all; a sixth byte is enough for the 404.
    EXPECT_EQ(Sent("GET /"), "");
    EXPECT_EQ(Sent("GET /n"), NotFound);
    // The length 9 is passed because a string built from the literal alone would stop at the first
    // zero byte. The count of bytes received decides, even when no name follows the slash.
    EXPECT_EQ(Sent(std::string("GET /\0\0\0\0", 9)), NotFound);
}

TEST_F(RequestHandlerTest, LargeEntryGoesToAStreamAfterItsHeaders)
{
    // At 1600000 bytes the movie is over the handler's default threshold for streaming, so Bytes
    // ends at the empty line and the body is left to Stream.
    Answer answer = m_handler->Handle("GET /movie.avi HTTP/1.1\r\n\r\n");
    EXPECT_EQ(AsString(answer.Bytes), "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: video/x-msvideo\n"
                                      "Content-Length: 1600000\nConnection: Keep-Alive\n\n");
    ASSERT_TRUE(answer.Stream);
    // ReadInto adds to the end of the vector, so the pieces join up to the whole entry. Remaining
    // reaching zero ends the loop.
    std::vector<uint8_t> body;
    while (answer.Stream->Remaining() > 0)
        answer.Stream->ReadInto(body, 100000);
    EXPECT_EQ(body, PatternBytes(1600000, 11));
}

TEST_F(RequestHandlerTest, RangeOfALargeEntryStreamsOnlyThePart)
{
    // Both ends of a range are inclusive: 1099999 - 1000000 + 1 gives the Content-Length of
    // 100000.
    Answer answer = m_handler->Handle("GET /movie.avi HTTP/1.1\r\nRange: bytes=1000000-1099999\r\n\r\n");
    EXPECT_EQ(AsString(answer.Bytes),
        "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: video/x-msvideo\n"
        "Content-Range: bytes 1000000-1099999/1600000\nContent-Length: 100000\nConnection: Keep-Alive\n\n");
    ASSERT_TRUE(answer.Stream);
    std::vector<uint8_t> body;
    while (answer.Stream->Remaining() > 0)
        answer.Stream->ReadInto(body, 30000);
    std::vector<uint8_t> whole = PatternBytes(1600000, 11);
    // The iterator end is exclusive, hence 1100000 where the range said 1099999.
    EXPECT_EQ(body, std::vector<uint8_t>(whole.begin() + 1000000, whole.begin() + 1100000));
}

TEST_F(RequestHandlerTest, EveryEntryUnderThePathAnswersTheRange)
{
    std::string head = "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: text/plain\n"
                       "Cache-Control: no-cache, no-store, must-revalidate\nContent-Range: bytes 1-2/3\n"
                       "Content-Length: 2\nConnection: Close\n\n";
    // An open range runs to the last byte. In three bytes that is 1-2, so "one" gives "ne" and
    // "two" gives "wo", each under its own 206 headers.
    EXPECT_EQ(Sent("GET /dup.txt HTTP/1.1\r\nRange: bytes=1-\r\n\r\n"), head + "ne" + head + "wo");
}

TEST_F(RequestHandlerTest, RangeOfAMissingEntryIsNotFound)
{
    // The entry is looked for before the range matters, so the answer is the plain 404 and not a
    // range error.
    EXPECT_EQ(Sent("GET /none.webm HTTP/1.1\r\nRange: bytes=0-\r\n\r\n"), NotFound);
}

TEST_F(RequestHandlerTest, NothingIsCarriedFromOneArrivalToTheNext)
{
    // Each call to Handle is judged by itself. The first piece asks for /ind, which is no entry,
    // and the second is not joined to it to make /index.html.
    EXPECT_EQ(Sent("GET /ind"), NotFound);
    EXPECT_EQ(Sent("ex.html HTTP/1.1\r\n\r\n"), NotFound);
}

// A browser with cookies for 127.0.0.1 sends kilobytes of headers before
// its Range line; the path is still taken from the first 799 bytes only.
TEST_F(RequestHandlerTest, RangeHeaderIsFoundAfterKilobytesOfOtherHeaders)
{
    std::string cookies = "Cookie: " + std::string(3000, 'c') + "\r\n";
    std::string answer = Sent("GET /dup.txt HTTP/1.1\r\n" + cookies + "Range: bytes=1-1\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 29), "HTTP/1.1 206 Partial Content\n");
    // The 900 letters push the end of the path beyond the 799 bytes, so the name is cut off and
    // matches no entry.
    std::string longPath = "GET /" + std::string(900, 'p') + "/index.html HTTP/1.1\r\n\r\n";
    EXPECT_EQ(Sent(longPath), NotFound);
}

// One request with the start and end its answer must have. Name becomes part of the test's name,
// so it must be unique and made of letters, digits or underscores. An empty ExpectedBody matches
// any ending, which leaves ExpectedStart as the check.
struct QueryCase {
    const char* Name;
    std::string Request;
    std::string ExpectedStart;
    std::string ExpectedBody;
};

void PrintTo(const QueryCase& value, std::ostream* out)
{
    *out << value.Name;
}

// Takes the book and handler from RequestHandlerTest and adds the parameter, so the query cases
// run against the same entries as the tests above.
class QueryStringTest : public RequestHandlerTest, public testing::WithParamInterface<QueryCase> { };

TEST_P(QueryStringTest, NamesTheEntryWithOrWithoutIt)
{
    // A name counts both as sent and with its query removed: /odd?v=1.html is stored under just
    // that name, while /style.css?v=3 is found as /style.css. /odd?v=2.html fails both ways, as
    // there is no /odd.
    std::string answer = Sent(GetParam().Request);
    EXPECT_EQ(answer.substr(0, GetParam().ExpectedStart.size()), GetParam().ExpectedStart) << answer;
    EXPECT_TRUE(answer.ends_with(GetParam().ExpectedBody)) << answer;
}

// The kind is that of the name found: text/css, whatever the query holds.
INSTANTIATE_TEST_SUITE_P(Requests, QueryStringTest,
    testing::Values(QueryCase { "Version", "GET /style.css?v=3 HTTP/1.1\r\n\r\n",
                        "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/css\n", "p{}" },
        QueryCase { "KindOfTheNameFound", "GET /style.css?x.js HTTP/1.1\r\n\r\n",
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/css\n", "p{}" },
        QueryCase { "StoredWithAQuestionMark", "GET /odd?v=1.html HTTP/1.1\r\n\r\n",
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/html\n", "odd" },
        QueryCase { "EmptyQuery", "GET /index.html? HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\n", "<h1>hi</h1>" },
        QueryCase { "QueryOnAMissingPage", "GET /none.html?a=b HTTP/1.1\r\n\r\n", NotFound, "" },
        QueryCase { "QueryOfTheStoredName", "GET /odd?v=2.html HTTP/1.1\r\n\r\n", NotFound, "" }),
    [](const testing::TestParamInfo<QueryCase>& param) { return std::string(param.param.Name); });

// A compact book whose /damaged.html and /damaged-large.txt have two bytes
// changed in the middle of their stored frames.
TEST(RequestHandlerDamage, ADamagedEntryGetsA500AndTheOthersAreServed)
{
    TempFolder folder;
    std::string page;
    std::string large;
    // The multiplied and reduced number varies the lines, so the text is not one line repeated.
    // The page takes the same lines until it reaches 20000 bytes, and the large text goes on to
    // 300000.
    for (int i = 0; large.size() < 300000; ++i) {
        std::string line = "<p>item " + std::to_string(i * 7919 % 100003) + " returns value " + std::to_string(i) + "</p>\n";
        large += line;
        if (page.size() < 20000)
            page += line;
    }
    BookWriter writer(5);
    writer.SetFormat(BookFormat::Compact);
    writer.SetViewer(std::vector<uint8_t>(64, 0), "test viewer");
    writer.SetOption("StartPage", "/index.html");
    writer.AddEntry(PackEntry { "/index.html", TextBytes(page) });
    // Not the same bytes as the start page, which would then be stored once for both.
    writer.AddEntry(PackEntry { "/damaged.html", TextBytes(page + "<p>damaged</p>\n") });
    writer.AddEntry(PackEntry { "/damaged-large.txt", TextBytes(large) });
    std::string path = folder.File("compact.book");
    writer.Write(path);
    {
        // The undamaged book is opened first to learn where the stored frames lie. Leaving the
        // block closes the file and flushes the changed bytes before the book is opened again
        // below.
        Book intact = OpenBook(path);
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        // Indexes follow the order of AddEntry, so 1 and 2 are the damaged entries and the start
        // page at 0 stays whole.
        for (size_t index : { size_t { 1 }, size_t { 2 } }) {
            ASSERT_TRUE(intact.IsCompressed(index));
            // Half the stored size past the entry's offset lies inside its frame. Two bytes are
            // overwritten in place, so no offset or size in the book changes.
            file.seekp(intact.EntryFileOffset(index) + intact.EntryStoredSize(index) / 2);
            file.put('\x11').put('\x22');
        }
    }
    Book book = OpenBook(path);
    // With the threshold set below, the page of about 20000 bytes is read whole before it is
    // answered, while the text of about 300000 is streamed.
    RequestHandler handler(book);
    // The large entry takes the streamed road.
    handler.SetLargeEntryThreshold(100000);
    const std::string body = "This page of the book is damaged and cannot be read.\n";
    const std::string failed = "HTTP/1.1 500 Internal Server Error\nPragma: no-cache\nCache-Control: no-cache, no-store\n"
                               "Expires: -1\nContent-type: text/plain; charset=utf-8\nContent-Length: "
        + std::to_string(body.size()) + "\nConnection: close\n\n";

    // An empty Sent marks the HEAD case, where no failure is expected because the damaged bytes
    // are not read.
    struct Case {
        const char* Request;
        std::string Sent;
        bool Preview;
    };
    // Nothing in the loop takes preview answers away again, so the GET that needs a handler
    // without them comes first.
    for (const Case& c : {
             Case { "GET /damaged.html HTTP/1.1\r\n\r\n", failed + body, false },
             Case { "GET /damaged.html HTTP/1.1\r\n\r\n", failed + body, true },
             Case { "GET /damaged.html HTTP/1.1\r\nRange: bytes=10-20\r\n\r\n", failed + body, true },
             // HEAD reads no entry: the headers GET would send, if it could.
             Case { "HEAD /damaged.html HTTP/1.1\r\n\r\n", "", false },
         }) {
        SCOPED_TRACE(c.Request);
        if (c.Preview)
            handler.SetPreviewAnswers({ "/index.html" });
        Answer answer = handler.Handle(c.Request);
        if (c.Sent.empty()) {
            EXPECT_FALSE(answer.ReadFailed);
            EXPECT_TRUE(AsString(answer.Bytes).starts_with("HTTP/1.1 200 OK\n"));
        } else {
            // The failure is found before any headers are given out, so a clean 500 can replace
            // the whole answer. A range request gets the same 500 and no 206, and the connection
            // ends even in preview.
            EXPECT_TRUE(answer.ReadFailed);
            EXPECT_FALSE(answer.FailureText.empty());
            EXPECT_FALSE(answer.KeepOpen);
            EXPECT_FALSE(answer.Stream);
            EXPECT_EQ(AsString(answer.Bytes), c.Sent);
        }
        // The next request is answered as from an intact book.
        Answer next = handler.Handle("GET /index.html HTTP/1.1\r\n\r\n");
        EXPECT_FALSE(next.ReadFailed);
        // The page is compared in full, which shows that nothing of the failed read stays behind
        // in the handler.
        EXPECT_TRUE(AsString(next.Bytes).ends_with("\n\n" + page));
    }

    // A whole streamed entry's headers go out before its first bytes are
    // read: the stream fails part way, and the connection ends short.
    Answer streamed = handler.Handle("GET /damaged-large.txt HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(AsString(streamed.Bytes).starts_with("HTTP/1.1 200 OK\n"));
    ASSERT_TRUE(streamed.Stream);
    std::vector<uint8_t> received;
    // The damage lies mid-frame, so some pieces may arrive before the throw. The loop must not
    // reach Remaining zero, which would pass the entry off as complete.
    EXPECT_ANY_THROW({
        while (streamed.Stream->Remaining() > 0)
            streamed.Stream->ReadInto(received, 65536);
    });
}

TEST_F(RequestHandlerTest, HeldBytesCountWhatTheAnswerHolds)
{
    // Two bytes are a short read, whose answer is empty, so nothing is counted.
    EXPECT_EQ(m_handler->HeldBytes("GE"), 0u);
    std::string page = "GET /index.html HTTP/1.1\r\n\r\n";
    // The count may be higher than the real size but not lower, since a lower one would understate
    // the memory an answer takes.
    EXPECT_GE(m_handler->HeldBytes(page), m_handler->Handle(page).Bytes.size());
    // A streamed entry holds its headers only.
    EXPECT_LT(m_handler->HeldBytes("GET /movie.avi HTTP/1.1\r\n\r\n"), 1024u);
    EXPECT_GE(m_handler->HeldBytes("GET /none.html HTTP/1.1\r\n\r\n"), NotFound.size());
}

}
