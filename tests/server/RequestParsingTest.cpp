/*
 * Pins how received bytes become a path to look up, a verdict on the Host header and a decision to
 * keep the connection. RequestGatherer collects pieces until a blank line ends the request;
 * RequestText cuts what was received and RequestLinePath takes the path out of it, while
 * UnescapePath is tested on its own with bare paths. Tables of rows drive the parameterized
 * suites. The gatherer tests are sequences instead, where each Add or Next builds on the state the
 * call before it left, so their lines cannot be reordered. The limits 799 and 252 stand here as
 * plain numbers, so changing either in the parser fails a test.
 */
#include "RequestParsing.h"

#include <gtest/gtest.h>

using namespace quire;

namespace {

struct UnescapeCase {
    const char* Name;
    std::string Input;
    std::string Expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the struct's own
// namespace. Without it a failing row would be printed as raw bytes.
void PrintTo(const UnescapeCase& value, std::ostream* out)
{
    *out << value.Name;
}

std::string Repeat(const std::string& piece, size_t times)
{
    std::string text;
    for (size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

class UnescapePathTest : public testing::TestWithParam<UnescapeCase> { };

TEST_P(UnescapePathTest, GivesTheDecodedPath)
{
    EXPECT_EQ(UnescapePath(GetParam().Input), GetParam().Expected);
}

// In these rows %20 is the one escape that decodes. Another escape, or an unfinished one, ends the
// path before its percent sign, so /a%41b.html gives /a. The names returned by the lambda become
// parts of test names and must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, UnescapePathTest,
    testing::Values(
        UnescapeCase { "Plain", "/index.html", "/index.html" },
        UnescapeCase { "SpaceEscapes", "/new%20folder/a%20b.gif", "/new folder/a b.gif" },
        UnescapeCase { "OtherEscapeEndsThePath", "/a%41b.html", "/a" },
        UnescapeCase { "SlashEscapeEndsThePath", "/x%2Fy", "/x" },
        UnescapeCase { "LonePercentAtTheEnd", "/abc%", "/abc" },
        UnescapeCase { "HalfEscapeAtTheEnd", "/abc%2", "/abc" },
        UnescapeCase { "LowerCaseHexIsNotTheSpaceEscape", "/a%2b", "/a" },
        UnescapeCase { "PlusStaysAPlus", "/a+b.html", "/a+b.html" },
        UnescapeCase { "Empty", "", "" },
        UnescapeCase { "QueryStaysInThePath", "/page.html?x=1", "/page.html?x=1" },
        // 300 plain characters: the walk stops after consuming 252.
        UnescapeCase { "LongPathCutTo252", Repeat("a", 300), Repeat("a", 252) },
        UnescapeCase { "Exactly252", Repeat("b", 252), Repeat("b", 252) },
        UnescapeCase { "Only251", Repeat("c", 251), Repeat("c", 251) },
        // 100 escapes: 84 of them bring the count consumed to 252.
        UnescapeCase { "ManySpaceEscapes", Repeat("%20", 100), Repeat(" ", 84) },
        // 250 characters then an escape: consumed goes from 250 to 253 in one step.
        UnescapeCase { "EscapeAcrossTheLimit", Repeat("d", 250) + "%20xyz", Repeat("d", 250) + " " },
        // The input is cut at 255 first: the escape at 253 is cut to "%2", which would end the path.
        UnescapeCase { "CutInputStillLimitedByConsumeCount", Repeat("e", 253) + "%20", Repeat("e", 252) }),
    [](const testing::TestParamInfo<UnescapeCase>& param) { return std::string(param.param.Name); });

struct RequestLineCase {
    const char* Name;
    std::string Received;
    std::string ExpectedPath;
};

void PrintTo(const RequestLineCase& value, std::ostream* out)
{
    *out << value.Name;
}

class RequestLinePathTest : public testing::TestWithParam<RequestLineCase> { };

TEST_P(RequestLinePathTest, TakesTheCharactersBetweenGetAndHttp)
{
    // RequestText comes first, so its cut at 799 characters and its stop at a zero byte show in
    // the path as well.
    EXPECT_EQ(std::string(RequestLinePath(RequestText(GetParam().Received))), GetParam().ExpectedPath);
}

// The path runs from behind "GET " to an upper-case " HTTP", or to the end of the text where there
// is none. In the last row "GET /" takes 5 of the 799 characters, which leaves 794 for the letters
// and no room for the protocol.
INSTANTIATE_TEST_SUITE_P(Cases, RequestLinePathTest,
    testing::Values(
        RequestLineCase { "Usual", "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "/index.html" },
        RequestLineCase { "BareLineFeeds", "GET /a.gif HTTP/1.0\n\n", "/a.gif" },
        RequestLineCase { "OtherMethodIsNotLookedAt", "POST /form HTTP/1.1\r\n\r\n", "" },
        RequestLineCase { "GetFoundLaterInTheText", "xxGET /late.html HTTP/1.1\r\n", "/late.html" },
        RequestLineCase { "LowerCaseGetIsNotAMethod", "get /index.html HTTP/1.1\r\n\r\n", "" },
        RequestLineCase { "NoProtocolTakesTheRest", "GET /partial", "/partial" },
        RequestLineCase { "LowerCaseProtocolIsNotTheEnd", "GET /a http/1.1 HTTP/1.1", "/a http/1.1" },
        RequestLineCase { "EmptyPath", "GET  HTTP/1.1\r\n\r\n", "" },
        RequestLineCase { "ZeroByteEndsTheRequestText", std::string("GET /a\0.html HTTP/1.1\r\n", 24), "/a" },
        RequestLineCase { "PathLongerThanTheRequestText", "GET /" + Repeat("p", 1000) + " HTTP/1.1\r\n",
            "/" + Repeat("p", 799 - 5) }),
    [](const testing::TestParamInfo<RequestLineCase>& param) { return std::string(param.param.Name); });

TEST(RequestTextTest, IsCutAt799Characters)
{
    std::string received(2000, 'x');
    EXPECT_EQ(RequestText(received).size(), 799u);
}

TEST(RequestTextTest, EndsAtTheFirstZeroByte)
{
    // The length is passed because a constructor given the literal alone would itself stop at the
    // zero byte, and RequestText would have nothing to cut.
    std::string received("abc\0def", 7);
    EXPECT_EQ(RequestText(received), "abc");
}

TEST(ShortReadTest, FewerThanFourBytesIsAShortRead)
{
    EXPECT_TRUE(IsShortRead(""));
    EXPECT_TRUE(IsShortRead("G"));
    EXPECT_TRUE(IsShortRead("GET"));
    EXPECT_FALSE(IsShortRead("GET "));
    // Four zero bytes are enough, so the rule counts bytes and does not look at what they are.
    EXPECT_FALSE(IsShortRead(std::string(4, '\0')));
}

// However a request is cut into arrivals, it is gathered into the same text.
TEST(RequestGathererTest, GathersARequestCutAnywhere)
{
    // The three requests end in CRLF CRLF, LF LF and LF CRLF, so each spelling of the blank line
    // gets cut in the middle too.
    for (std::string request : { std::string("GET /index.html HTTP/1.1\r\nHost: x\r\n\r\n"),
             std::string("GET /index.html HTTP/1.1\n\n"), std::string("GET / HTTP/1.1\r\nA: b\n\r\n") }) {
        // Both ends are included, so pieces can be empty. With first at the full size, the first
        // Add takes the whole request and the two empty ones after it must leave the state
        // Complete.
        for (size_t first = 0; first <= request.size(); ++first) {
            for (size_t second = first; second <= request.size(); second += 3) {
                RequestGatherer gatherer;
                gatherer.Add(std::string_view(request).substr(0, first));
                gatherer.Add(std::string_view(request).substr(first, second - first));
                EXPECT_EQ(gatherer.Add(std::string_view(request).substr(second)), RequestGatherer::State::Complete)
                    << request << " cut at " << first << " and " << second;
                EXPECT_EQ(gatherer.Text(), request);
            }
        }
    }
}

TEST(RequestGathererTest, EndsAtTheBlankLineAndNotBefore)
{
    RequestGatherer gatherer;
    EXPECT_EQ(gatherer.Add("GET /a HTTP/1.1\r\n"), RequestGatherer::State::Incomplete);
    // The carriage return alone is not yet a blank line. The line feed that opens the next Add
    // finishes it, and the bytes behind that line feed stay out of Text.
    EXPECT_EQ(gatherer.Add("Host: x\r\n\r"), RequestGatherer::State::Incomplete);
    EXPECT_EQ(gatherer.Add("\nGET /b HTTP/1.1\r\n\r\n"), RequestGatherer::State::Complete);
    EXPECT_EQ(gatherer.Text(), "GET /a HTTP/1.1\r\nHost: x\r\n\r\n");
}

TEST(RequestGathererTest, KeepsWhatCameAfterTheRequestForTheNext)
{
    RequestGatherer gatherer;
    EXPECT_EQ(gatherer.Add("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\nGET /c HT"), RequestGatherer::State::Complete);
    EXPECT_EQ(gatherer.Text(), "GET /a HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(gatherer.HasMore());
    // Next gives up the request just read and judges the bytes kept behind it, so a second whole
    // request is Complete without another Add.
    EXPECT_EQ(gatherer.Next(), RequestGatherer::State::Complete);
    EXPECT_EQ(gatherer.Text(), "GET /b HTTP/1.1\r\n\r\n");
    // The kept "GET /c HT" has no blank line yet; the Add below continues it rather than starting
    // afresh.
    EXPECT_EQ(gatherer.Next(), RequestGatherer::State::Incomplete);
    EXPECT_EQ(gatherer.Add("TP/1.1\n\n"), RequestGatherer::State::Complete);
    EXPECT_EQ(gatherer.Text(), "GET /c HTTP/1.1\n\n");
    EXPECT_FALSE(gatherer.HasMore());
    EXPECT_EQ(gatherer.Next(), RequestGatherer::State::Incomplete);
    EXPECT_EQ(gatherer.Text(), "");
}

// The header's name and the host compare without regard to case, and spaces around the value do
// not count. The rest must match whole: a missing port, port 2000 for 20000 or a letter before the
// address makes the host Foreign. So does an empty Host, or a second one even when both are right.
// Absent is kept apart for requests that carry no Host header.
TEST(HostTest, OnlyThisServersNamesAtItsPort)
{
    struct Case {
        std::string Headers;
        HostVerdict Verdict;
    };
    for (const Case& item : std::initializer_list<Case> {
             { "GET / HTTP/1.1\r\nHost: 127.0.0.1:20000\r\n\r\n", HostVerdict::ThisServer },
             { "GET / HTTP/1.1\r\nhost:localhost:20000 \r\n\r\n", HostVerdict::ThisServer },
             { "GET / HTTP/1.1\nHOST: LocalHost:20000\n\n", HostVerdict::ThisServer },
             { "GET / HTTP/1.1\r\nHost: [::1]:20000\r\n\r\n", HostVerdict::ThisServer },
             { "GET / HTTP/1.0\r\n\r\n", HostVerdict::Absent },
             // A Host after the blank line is no header.
             { "GET / HTTP/1.0\r\n\r\nHost: attacker.example\r\n", HostVerdict::Absent },
             { "GET / HTTP/1.1\r\nHost: attacker.example\r\n\r\n", HostVerdict::Foreign },
             { "GET / HTTP/1.1\r\nHost: attacker.example:20000\r\n\r\n", HostVerdict::Foreign },
             { "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", HostVerdict::Foreign },
             { "GET / HTTP/1.1\r\nHost: 127.0.0.1:2000\r\n\r\n", HostVerdict::Foreign },
             { "GET / HTTP/1.1\r\nHost: x127.0.0.1:20000\r\n\r\n", HostVerdict::Foreign },
             { "GET / HTTP/1.1\r\nHost:\r\n\r\n", HostVerdict::Foreign },
             { "GET / HTTP/1.1\r\nHost: localhost:20000\r\nHost: localhost:20000\r\n\r\n", HostVerdict::Foreign },
             { "GET / HTTP/1.1\r\nX-Host: attacker.example\r\n\r\n", HostVerdict::Absent },
         })
        EXPECT_EQ(JudgeHost(item.Headers, 20000), item.Verdict) << item.Headers;
}

// HTTP/1.1 keeps the connection unless "close" appears in the Connection list, in either case.
// HTTP/1.0 keeps it when asked to, and a request line with no protocol does not keep it. An
// announced body ends it too: Content-Length 5 gives false, while 0 gives true.
TEST(KeepAliveTest, TheConnectionStaysWhereThePeerLetsIt)
{
    struct Case {
        std::string Headers;
        bool Keeps;
    };
    for (const Case& item : std::initializer_list<Case> {
             { "GET / HTTP/1.1\r\n\r\n", true },
             { "GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", true },
             { "GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false },
             { "GET / HTTP/1.1\r\nConnection: TE, close\r\n\r\n", false },
             { "GET / HTTP/1.0\r\n\r\n", false },
             { "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true },
             { "GET /\r\n\r\n", false },
             { "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\n", false },
             { "GET / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true },
             { "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", false },
         })
        EXPECT_EQ(PeerKeepsConnection(item.Headers), item.Keeps) << item.Headers;
}

TEST(RequestGathererTest, RefusesHeadersPastTheLimit)
{
    std::string line = "X-Filler: " + std::string(1000, 'f') + "\r\n";
    RequestGatherer gatherer;
    gatherer.Add("GET / HTTP/1.1\r\n");
    // No added line is blank, so the request can never become Complete and TooLarge is the one way
    // out of the loop.
    while (gatherer.Current() == RequestGatherer::State::Incomplete)
        gatherer.Add(line);
    EXPECT_EQ(gatherer.Current(), RequestGatherer::State::TooLarge);
    EXPECT_LE(gatherer.Text().size(), RequestSizeLimit + 1);

    // Up to the limit, a request is taken whole.
    std::string atLimit = "GET / HTTP/1.1\r\nX: " + std::string(RequestSizeLimit - 23, 'x') + "\r\n\r\n";
    // The fixed parts take 23 characters: 16 for the request line with its CRLF, 3 for "X: " and 4
    // for the closing CRLF CRLF.
    ASSERT_EQ(atLimit.size(), RequestSizeLimit);
    RequestGatherer whole;
    EXPECT_EQ(whole.Add(atLimit), RequestGatherer::State::Complete);
    RequestGatherer over;
    // One byte more is refused even though the blank line came in the same Add, so size is judged
    // ahead of completeness.
    EXPECT_EQ(over.Add("G" + atLimit), RequestGatherer::State::TooLarge);
}

}
