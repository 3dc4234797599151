// The page server over real sockets on 127.0.0.1: every answer byte for byte.

#include "BookError.h"
#include "ResponseComposition.h"
#include "ServerThread.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <thread>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

using namespace quire;
using namespace quire::test;

namespace {

// Both lines travel together because the no-store rule is expected for HTML only. Answers for
// images and style sheets carry the type line alone.
const std::string HtmlLines = "Content-type: text/html\nCache-Control: no-cache, no-store, must-revalidate\n";
const std::string NotFound = "HTTP/1.1 404 Not Found\nPragma: no-cache\nCache-Control: no-cache, no-store\n"
                             "Expires: -1\nConnection: close\n\n";

// Builds the expected 200 answer. The type lines must each end in a line feed, or be empty for an
// unknown kind, since they are inserted as they are between fixed lines. The length comes from the
// body, so the two cannot disagree.
std::string Served(const std::string& typeLines, const std::vector<uint8_t>& body, const std::string& connection)
{
    return "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\n" + typeLines + "Content-Length: "
        + std::to_string(body.size()) + "\nConnection: " + connection + "\n\n" + AsString(body);
}

// Each body has its own pattern number and length, so an answer carrying the wrong entry's bytes
// does not compare equal.
std::vector<uint8_t> IndexBody() { return PatternBytes(1000, 1); }
std::vector<uint8_t> GifBody() { return PatternBytes(300, 2); }
std::vector<uint8_t> AspBody() { return PatternBytes(10, 3); }
// This body and the next differ by one byte in length, 1500000 and 1500001, to sit on both sides
// of the size at which answers become streamed and change their Connection line.
std::vector<uint8_t> ExactBody() { return PatternBytes(1500000, 4); }
std::vector<uint8_t> OverBody() { return PatternBytes(1500001, 5); }
std::vector<uint8_t> LargeGifBody() { return PatternBytes(2000000, 6); }

// Compares without printing megabytes when they differ.
testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return testing::AssertionSuccess();
    // The scan stops at the end of the shorter string. If one is a prefix of the other, the
    // reported position is therefore the shorter length, which points to a truncated or overlong
    // answer.
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return testing::AssertionFailure() << "got " << actual.size() << " bytes, expected " << expected.size()
                                       << "; first difference at byte " << at << "; got begins \""
                                       << actual.substr(0, 200) << "\"";
}

class ServedBook : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        std::string path = WriteBook(s_folder->File("book"),
            {
                { "/index.html", IndexBody() },
                { "/new folder/a.gif", GifBody() },
                { "/page.html", TextBytes("<p>page</p>") },
                { "/twice.html", TextBytes("first copy") },
                { "/twicf.html", TextBytes("second copy!") },
                { "/qnly.html", TextBytes("capital") },
                { "/new folder/page.asp", AspBody() },
                { "/empty.css", {} },
                { "/exact.bin", ExactBody() },
                { "/over.bin", OverBody() },
                { "/img/a.gif", LargeGifBody() },
                { "/a.js.html", TextBytes("js") },
                { "/\xe9t\xe9.html", TextBytes("summer") },
            });
        // The stored paths are changed after the book is written, each to one of equal length. Two
        // entries then share "/twice.html", and one path has a capital letter that a lowered
        // request cannot match. This has to happen before the book is opened below, so that the
        // opened book has the changed paths.
        RewriteStoredPath(path, "/twicf.html", "/twice.html");
        RewriteStoredPath(path, "/qnly.html", "/Only.html");
        s_book = new Book(OpenBook(path));
    }
    static void TearDownTestSuite()
    {
        // The server of the last test is already gone by now, since each fixture object owns its
        // own. The book is deleted next and the folder with its file last.
        delete s_book;
        delete s_folder;
    }

    // A new server for each test lets a test switch it off, move its port or change its rules
    // without touching the others. They share only the opened book.
    void SetUp() override { m_server = std::make_unique<ServerThread>(*s_book); }

    static inline TempFolder* s_folder = nullptr;
    static inline Book* s_book = nullptr;
    std::unique_ptr<ServerThread> m_server;
};

// One row of the table: a request sent as raw bytes, and everything the server may send before it
// closes. An empty expected string means a close without an answer.
struct ExchangeCase {
    const char* Name;
    std::string Request;
    std::string Expected;
};

// GoogleTest calls this to print a parameter. Printing the name alone keeps bodies of up to 2 MB
// out of the test output.
void PrintTo(const ExchangeCase& exchange, std::ostream* out)
{
    *out << exchange.Name;
}

class AnswerTable : public ServedBook, public testing::WithParamInterface<ExchangeCase> { };

TEST_P(AnswerTable, AnswersExactlyAndCloses)
{
    // The exchange reads up to the close, so extra bytes after the expected answer fail as well as
    // missing ones. The second check makes sure the request did not switch the server off.
    EXPECT_TRUE(SameBytes(Exchange(m_server->Port(), GetParam().Request), GetParam().Expected));
    EXPECT_TRUE(m_server->Active());
}

// Names become part of the test names, so they must be unique and use only letters and digits.
// Some rows rest on arithmetic: the last 1000001 of 2000000 bytes start at 999999, and an entry of
// 1000 bytes ends at 999, so a range from 1000 is refused with 416. An empty entry has no byte 0
// and is refused too. The row with a zero byte gives its length explicitly, because a string made
// from the bare literal would stop at that byte. Duplicate entries expect two complete answers
// back to back.
INSTANTIATE_TEST_SUITE_P(Requests, AnswerTable,
    testing::Values(
        ExchangeCase { "IndexPage",
            "GET /index.html HTTP/1.1\r\nUser-Agent: test\r\nAccept: */*\r\n\r\n",
            Served(HtmlLines, IndexBody(), "Close") },
        ExchangeCase { "SpaceEscapes", "GET /new%20folder/a.gif HTTP/1.1\r\n\r\n",
            Served("Content-type: image/gif\n", GifBody(), "Close") },
        ExchangeCase { "OtherEscapeEndsThePath", "GET /a%41b.html HTTP/1.1\r\n\r\n", NotFound },
        ExchangeCase { "CapitalsInTheRequestAreLowered", "GET /Index.HTML HTTP/1.1\r\n\r\n",
            Served(HtmlLines, IndexBody(), "Close") },
        ExchangeCase { "StoredCapitalIsNeverFound", "GET /Only.html HTTP/1.1\r\n\r\n", NotFound },
        ExchangeCase { "EightBitLetterLowered", "GET /\xc9T\xc9.html HTTP/1.1\r\n\r\n",
            Served(HtmlLines, TextBytes("summer"), "Close") },
        ExchangeCase { "QueryThatNamesNoEntryIsDropped", "GET /page.html?x=1 HTTP/1.1\r\n\r\n",
            Served(HtmlLines, TextBytes("<p>page</p>"), "Close") },
        ExchangeCase { "QueryOfAMissingPage", "GET /none.html?x=1 HTTP/1.1\r\n\r\n", NotFound },
        ExchangeCase { "TwoEntriesUnderOnePath", "GET /twice.html HTTP/1.1\r\n\r\n",
            Served(HtmlLines, TextBytes("first copy"), "Close") + Served(HtmlLines, TextBytes("second copy!"), "Close") },
        ExchangeCase { "NoContentTypeForUnknownKind", "GET /new%20folder/page.asp HTTP/1.1\r\n\r\n",
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 10\nConnection: Close\n\n"
                + AsString(AspBody()) },
        ExchangeCase { "EmptyEntry", "GET /empty.css HTTP/1.1\r\n\r\n",
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/css\nContent-Length: 0\n"
            "Connection: Close\n\n" },
        ExchangeCase { "ExactlyAtTheThreshold", "GET /exact.bin HTTP/1.1\r\n\r\n",
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 1500000\nConnection: Close\n\n"
                + AsString(ExactBody()) },
        ExchangeCase { "OneByteOverIsStreamed", "GET /over.bin HTTP/1.1\r\n\r\n",
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 1500001\nConnection: Keep-Alive\n\n"
                + AsString(OverBody()) },
        ExchangeCase { "LargeGifKeepAlive", "GET /img/a.gif HTTP/1.1\r\n\r\n",
            "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: image/gif\nContent-Length: 2000000\n"
            "Connection: Keep-Alive\n\n"
                + AsString(LargeGifBody()) },
        ExchangeCase { "LastExtensionDecides", "GET /a.js.html HTTP/1.1\r\n\r\n",
            Served(HtmlLines, TextBytes("js"), "Close") },
        ExchangeCase { "BareLineFeedRequest", "GET /page.html HTTP/1.0\n\n",
            Served(HtmlLines, TextBytes("<p>page</p>"), "Close") },
        ExchangeCase { "FiveCharactersGetNoAnswer", "GET /", "" },
        ExchangeCase { "SixCharactersGetNotFound", "GET /x", NotFound },
        ExchangeCase { "FourCharactersGetNoAnswer", "ABCD", "" },
        ExchangeCase { "OtherMethodsAreNotLookedAt", "POST /index.html HTTP/1.1\r\n\r\n", NotFound },
        ExchangeCase { "ZeroByteEndsTheRequestText", std::string("GET /page.html\0 HTTP/1.1\r\n\r\n", 29),
            Served(HtmlLines, TextBytes("<p>page</p>"), "Close") },
        ExchangeCase { "RequestLineOf2000Bytes", "GET /index.html?" + std::string(1980, 'x') + " HTTP/1.1\r\n\r\n",
            Served(HtmlLines, IndexBody(), "Close") },
        ExchangeCase { "PathOf2000Bytes", "GET /" + std::string(1990, 'x') + ".html HTTP/1.1\r\n\r\n", NotFound },
        ExchangeCase { "RangeOfASmallEntry", "GET /index.html HTTP/1.1\r\nRange: bytes=100-199\r\n\r\n",
            "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\n" + HtmlLines
                + "Content-Range: bytes 100-199/1000\nContent-Length: 100\nConnection: Close\n\n"
                + AsString(IndexBody()).substr(100, 100) },
        ExchangeCase { "SuffixRangeOfAStreamedEntry", "GET /img/a.gif HTTP/1.1\r\nRange: bytes=-1000001\r\n\r\n",
            "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: image/gif\n"
            "Content-Range: bytes 999999-1999999/2000000\nContent-Length: 1000001\nConnection: Keep-Alive\n\n"
                + AsString(LargeGifBody()).substr(999999) },
        ExchangeCase { "OpenRangeFromZero", "GET /new%20folder/a.gif HTTP/1.1\nRange: bytes=0-\n\n",
            "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: image/gif\n"
            "Content-Range: bytes 0-299/300\nContent-Length: 300\nConnection: Close\n\n"
                + AsString(GifBody()) },
        ExchangeCase { "RangeBeyondTheEntry", "GET /index.html HTTP/1.1\r\nRange: bytes=1000-\r\n\r\n",
            "HTTP/1.1 416 Range Not Satisfiable\nExpires: -1\nPragma: no-cache\nContent-Range: bytes */1000\n"
            "Content-Length: 0\nConnection: Close\n\n" },
        ExchangeCase { "RangeOfAnEmptyEntry", "GET /empty.css HTTP/1.1\r\nRange: bytes=0-\r\n\r\n",
            "HTTP/1.1 416 Range Not Satisfiable\nExpires: -1\nPragma: no-cache\nContent-Range: bytes */0\n"
            "Content-Length: 0\nConnection: Close\n\n" },
        ExchangeCase { "TwoRangesGetTheWholeEntry", "GET /index.html HTTP/1.1\r\nRange: bytes=0-1,5-6\r\n\r\n",
            Served(HtmlLines, IndexBody(), "Close") },
        ExchangeCase { "RangeBeyond799CharactersIsFound",
            "GET /index.html HTTP/1.1\r\nX-Filler: " + std::string(2000, 'f') + "\r\nRange: bytes=0-9\r\n\r\n",
            "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\n" + HtmlLines
                + "Content-Range: bytes 0-9/1000\nContent-Length: 10\nConnection: Close\n\n"
                + AsString(IndexBody()).substr(0, 10) },
        ExchangeCase { "PathBeyond255CharactersIsCut", "GET /" + std::string(300, 'a') + ".html HTTP/1.1\r\n\r\n",
            NotFound }),
    [](const testing::TestParamInfo<ExchangeCase>& param) { return std::string(param.param.Name); });

// One peer's few bytes end its own connection only: the listener and the
// other connections go on (no page elsewhere can switch the book's server off).
TEST_F(ServedBook, AShortArrivalClosesOnlyItsOwnConnection)
{
    for (std::string_view shortArrival : { "G", "GE", "GET" }) {
        SCOPED_TRACE(shortArrival);
        // This connection is opened before the short one and stays quiet until later, to show that
        // the short arrival does not take existing connections down with it.
        int waiting = ConnectTo(m_server->Port());
        ASSERT_GE(waiting, 0);
        int shortRead = ConnectTo(m_server->Port());
        ASSERT_GE(shortRead, 0);
        SendAll(shortRead, shortArrival);
        ::close(shortRead);
        // A later request, on a new connection and on one opened before, is answered.
        EXPECT_TRUE(SameBytes(Exchange(m_server->Port(), "GET /page.html HTTP/1.1\r\n\r\n"),
            Served(HtmlLines, TextBytes("<p>page</p>"), "Close")));
        // Sent only after the short peer has gone and a fresh connection has been served, so this
        // answer comes from a connection that lived through both.
        SendAll(waiting, "GET /page.html HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(SameBytes(ReadUntilClosed(waiting), Served(HtmlLines, TextBytes("<p>page</p>"), "Close")));
        ::close(waiting);
        EXPECT_TRUE(m_server->Active());
    }
    // A short arrival on a connection left open is closed by the server.
    int open = ConnectTo(m_server->Port());
    ASSERT_GE(open, 0);
    SendAll(open, "G");
    // Here the client keeps its end open, so an end of the connection can only come from the
    // server.
    EXPECT_TRUE(ClosedByServer(open));
    ::close(open);
    EXPECT_TRUE(m_server->Active());
}

// HEAD gets exactly the headers GET would, and no body; GET stays as it was.
TEST_F(ServedBook, HeadAnswersTheHeadersOfGet)
{
    struct Case {
        const char* Path;
        std::string GetAnswer;
    };
    // The three rows cover a small entry, a streamed one and a missing one. For the streamed GIF,
    // HEAD must still announce the full 2000000 bytes and "Keep-Alive" although no body follows.
    const std::vector<Case> cases {
        { "/index.html", Served(HtmlLines, IndexBody(), "Close") },
        { "/img/a.gif", Served("Content-type: image/gif\n", LargeGifBody(), "Keep-Alive") },
        { "/none.html", NotFound },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Path);
        std::string got = Exchange(m_server->Port(), std::string("GET ") + item.Path + " HTTP/1.1\r\n\r\n");
        EXPECT_TRUE(SameBytes(got, item.GetAnswer));
        // The headers end at the first empty line. Adding 2 keeps both line feeds, so the expected
        // HEAD answer includes the empty line itself. For the 404 this is the whole answer.
        std::string headers = item.GetAnswer.substr(0, item.GetAnswer.find("\n\n") + 2);
        EXPECT_TRUE(SameBytes(Exchange(m_server->Port(), std::string("HEAD ") + item.Path + " HTTP/1.1\r\n\r\n"), headers));
    }
}

// A page elsewhere whose name is made to lead to 127.0.0.1 sends that name;
// only this server's own names, at its port, are answered.
TEST_F(ServedBook, OnlyRequestsForThisServersNamesAreAnswered)
{
    // The server's port differs from run to run, so the Host lines are built from the port it
    // actually has.
    const std::string port = std::to_string(m_server->Port());
    const std::string misdirected = "HTTP/1.1 421 Misdirected Request\nContent-Length: 0\nConnection: close\n\n";
    const std::string page = Served(HtmlLines, TextBytes("<p>page</p>"), "Close");
    struct Case {
        std::string HostLines;
        bool Answered;
    };
    const std::vector<Case> cases {
        { "Host: 127.0.0.1:" + port + "\r\n", true },
        { "Host: localhost:" + port + "\r\n", true },
        { "host: LOCALHOST:" + port + "\r\n", true },
        { "Host: [::1]:" + port + "\r\n", true },
        { "", true },
        { "Host: attacker.example\r\n", false },
        { "Host: attacker.example:" + port + "\r\n", false },
        { "Host: 127.0.0.1\r\n", false },
        { "Host: 127.0.0.1:" + std::to_string(m_server->Port() + 1) + "\r\n", false },
        { "Host: 127.0.0.2:" + port + "\r\n", false },
        { "Host: 127.0.0.1:" + port + "\r\nHost: attacker.example\r\n", false },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.HostLines);
        // The Host lines go between the request line and the closing empty line. An empty string
        // therefore leaves a complete request without any headers.
        std::string got = Exchange(m_server->Port(), "GET /page.html HTTP/1.1\r\n" + item.HostLines + "\r\n");
        EXPECT_TRUE(SameBytes(got, item.Answered ? page : misdirected));
    }
}

// Reads exactly `size` bytes, or what came before the connection ended or timed out.
std::string ReadExactly(int fd, size_t size)
{
    // The buffer gets its full size first so that the socket can write straight into it, and it is
    // cut to the received length at the end.
    std::string received(size, '\0');
    size_t got = 0;
    while (got < size) {
        // One receive may return only part of what was asked for, so each call continues where the
        // last one stopped and asks for no more than the remainder. Bytes of a later answer stay
        // in the socket.
        ssize_t n = ::recv(fd, received.data() + got, size - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    received.resize(got);
    return received;
}

// Connections kept open after their answers wait idle up to a limit; past
// it, the one idle longest makes way and the others go on.
TEST_F(ServedBook, KeptConnectionsWaitIdleUpToTheLimit)
{
    // Settings are changed on the server's own thread, where its loop runs, and before the first
    // connection is opened. The kept-open answers expected below depend on them.
    m_server->OnServerThread([](PageServer& server) {
        server.SetRequestRule(PageServer::RequestRule::WholeRequest);
        server.SetPreviewAnswers({ "/index.html" });
    });
    // 11 is the length of "<p>page</p>". The answer's length must be known exactly, because the
    // connection stays open and there is no close to mark the end.
    const std::string answer
        = EntryResponseHeaders(1, 11, LargeEntryThreshold, ConnectionLine::StaysOpen) + "<p>page</p>";
    std::vector<int> kept;
    // The loop includes the limit itself, so it opens one connection more than may wait idle.
    for (size_t i = 0; i <= PageServer::IdleConnectionLimit; ++i) {
        int fd = ConnectTo(m_server->Port());
        ASSERT_GE(fd, 0);
        kept.push_back(fd);
        SendAll(fd, "GET /page.html HTTP/1.1\r\n\r\n");
        // Reading the whole answer before opening the next connection makes the connections go
        // idle in the order of the list. The first one is then the one idle longest when the limit
        // is passed.
        ASSERT_EQ(ReadExactly(fd, answer.size()), answer) << "connection " << i;
    }
    EXPECT_TRUE(ClosedByServer(kept.front()));
    // Index 1 is the oldest connection that should remain and the last index is the newest. A
    // second answer on each shows that exactly the first made way, not its neighbour and not the
    // newcomer.
    for (size_t i : { size_t { 1 }, kept.size() - 1 }) {
        SendAll(kept[i], "GET /page.html HTTP/1.1\r\n\r\n");
        EXPECT_EQ(ReadExactly(kept[i], answer.size()), answer) << "connection " << i;
    }
    for (int fd : kept)
        ::close(fd);
}

TEST_F(ServedBook, ConnectionClosedWithNothingSentIsADisconnect)
{
    for (int i = 0; i < 20; ++i) {
        int fd = ConnectTo(m_server->Port());
        ASSERT_GE(fd, 0);
        // Odd rounds end the sending side before the close and even rounds only close. Either way
        // the server reads an end of stream with no bytes before it, which must not count as a
        // short request.
        if (i % 2 == 1)
            ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
    EXPECT_TRUE(SameBytes(Exchange(m_server->Port(), "GET /index.html HTTP/1.1\r\n\r\n"), Served(HtmlLines, IndexBody(), "Close")));
    EXPECT_TRUE(m_server->Active());
}

TEST_F(ServedBook, RequestFollowedByHalfCloseIsStillAnswered)
{
    int fd = ConnectTo(m_server->Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /page.html HTTP/1.1\r\n\r\n");
    ::shutdown(fd, SHUT_WR);
    // The server sees the end of the client's stream right behind the request. It must not take
    // that as the client having left, since the reading side is still open.
    EXPECT_TRUE(SameBytes(ReadUntilClosed(fd), Served(HtmlLines, TextBytes("<p>page</p>"), "Close")));
    ::close(fd);
}

TEST_F(ServedBook, ListensOnLoopbackAddressOneOnly)
{
    EXPECT_EQ(ConnectTo(m_server->Port(), "127.0.0.2"), -1);
    int fd = ConnectTo(m_server->Port(), "127.0.0.1");
    EXPECT_GE(fd, 0);
    ::close(fd);
}

TEST_F(ServedBook, SwitchingOffClosesTheListenerAndEveryConnection)
{
    int idle = ConnectTo(m_server->Port());
    ASSERT_GE(idle, 0);
    m_server->OnServerThread([](PageServer& server) { server.SetActive(false); });
    // The connection never sent anything, so it is the switching off that closes it. The failed
    // connect after it shows the listening socket is gone as well.
    EXPECT_TRUE(ClosedByServer(idle));
    EXPECT_EQ(ConnectTo(m_server->Port()), -1);
    ::close(idle);
}

TEST_F(ServedBook, SettingTheSameStateAgainDoesNothing)
{
    int waiting = ConnectTo(m_server->Port());
    ASSERT_GE(waiting, 0);
    // The server is already on. If this call restarted it, the waiting connection would be lost
    // and the request below would stay unanswered.
    m_server->OnServerThread([](PageServer& server) { server.SetActive(true); });
    // The connection opened before survives and is answered.
    SendAll(waiting, "GET /page.html HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(SameBytes(ReadUntilClosed(waiting), Served(HtmlLines, TextBytes("<p>page</p>"), "Close")));
    ::close(waiting);
}

// Another program's socket listening on a port of the system's choice.
struct TakenPort {
    // Holds its port for as long as the object lives. A port of 0 means that setting it up failed,
    // which the tests check before they use it.
    int Socket = -1;
    int Port = 0;
    TakenPort()
    {
        Socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, which asks the system for a free one. Listening as
        // well as binding makes this a real competitor for the port.
        if (::bind(Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(Socket, 1) != 0)
            return;
        // The chosen number is known only after binding, so it is read back from the socket. It
        // comes in network byte order and is converted below.
        socklen_t length = sizeof address;
        ::getsockname(Socket, reinterpret_cast<sockaddr*>(&address), &length);
        Port = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(Socket); }
};

TEST_F(ServedBook, PortThatIsTakenRaisesServerError)
{
    TakenPort blocker;
    ASSERT_NE(blocker.Port, 0);
    int taken = blocker.Port;

    m_server->OnServerThread([taken](PageServer& server) {
        // The port can be set only while the server is off. Setting a taken port is accepted, and
        // the error comes when the server tries to listen on it.
        server.SetActive(false);
        server.SetPort(taken);
        EXPECT_THROW(server.SetActive(true), ServerError);
        // A failed start leaves the server off, not half on. The next line tries 70000, which is
        // above 65535, the highest possible port, and is already refused when it is set.
        EXPECT_FALSE(server.Active());
        EXPECT_THROW(server.SetPort(70000), ServerError);
    });
}

// Home listens again: on the same port while it is free, else on a new one.
TEST_F(ServedBook, RestartKeepsItsPortOrMovesWhereAnotherProgramTookIt)
{
    int first = m_server->Port();
    bool restarted = false;
    int port = 0;
    int messages = 0;
    auto count = [&](const std::string&, const std::string&) { ++messages; };
    // The server is still on when it is told to restart, and nothing else holds its port, so it
    // must come back on the same number.
    m_server->OnServerThread([&](PageServer& server) {
        PseudoRandom generator;
        restarted = server.Restart(generator, count);
        port = server.Port();
    });
    ASSERT_TRUE(restarted);
    EXPECT_EQ(port, first);

    TakenPort blocker;
    ASSERT_NE(blocker.Port, 0);
    // The server is given a port that the blocker holds, so the restart has to fall back to
    // another one.
    m_server->OnServerThread([&](PageServer& server) {
        server.SetActive(false);
        server.SetPort(blocker.Port);
        PseudoRandom generator;
        restarted = server.Restart(generator, count);
        port = server.Port();
    });
    ASSERT_TRUE(restarted);
    // Moving to a new port counts as success, so neither restart may have shown a message. The
    // count covers both.
    EXPECT_EQ(messages, 0);
    EXPECT_NE(port, blocker.Port);
    EXPECT_TRUE(SameBytes(Exchange(port, "GET /page.html HTTP/1.1\r\n\r\n"), Served(HtmlLines, TextBytes("<p>page</p>"), "Close")));
}

TEST_F(ServedBook, PortChangesOnlyWhileOff)
{
    // 20000 is a valid port, so the error comes from the server being on and not from the number.
    m_server->OnServerThread([](PageServer& server) { EXPECT_THROW(server.SetPort(20000), ServerError); });
}

TEST_F(ServedBook, StartOnRandomPortListensOnAFiveDigitPort)
{
    int port = 0;
    bool started = false;
    int messages = 0;
    // The results are copied to local variables on the server's thread and checked afterwards on
    // the test's own thread.
    m_server->OnServerThread([&](PageServer& server) {
        server.SetActive(false);
        PseudoRandom generator;
        started = server.StartOnRandomPort(generator, [&](const std::string&, const std::string&) { ++messages; });
        port = server.Port();
    });
    ASSERT_TRUE(started);
    // The message callback is for giving up altogether, so a successful start must not call it.
    // The port is expected from 10000 to 29999, both included.
    EXPECT_EQ(messages, 0);
    EXPECT_GE(port, 10000);
    EXPECT_LE(port, 29999);
    EXPECT_TRUE(SameBytes(Exchange(port, "GET /page.html HTTP/1.1\r\n\r\n"), Served(HtmlLines, TextBytes("<p>page</p>"), "Close")));
}

TEST_F(ServedBook, OtherRequestsAreAnsweredWhileALargeEntryWaitsForItsReader)
{
    int slow = ConnectTo(m_server->Port());
    ASSERT_GE(slow, 0);
    SendAll(slow, "GET /img/a.gif HTTP/1.1\r\n\r\n");
    char first[100];
    // Waiting for the first bytes makes sure the large answer has begun before the other requests
    // are sent.
    ASSERT_GT(::recv(slow, first, sizeof first, 0), 0);
    // The slow reader is far from done; the loop must still serve others.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(SameBytes(Exchange(m_server->Port(), "GET /index.html HTTP/1.1\r\n\r\n"), Served(HtmlLines, IndexBody(), "Close")));
    // Picks up the large answer after five others were served in between. The whole is then
    // compared, so bytes lost or mixed in from another connection would show.
    std::string rest = ReadUntilClosed(slow);
    std::string expected = "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: image/gif\nContent-Length: 2000000\n"
                           "Connection: Keep-Alive\n\n"
        + AsString(LargeGifBody());
    EXPECT_TRUE(SameBytes(std::string(first, 100) + rest, expected));
    ::close(slow);
}

// A book that shrinks after it was opened: nothing may go out as if whole.
class ShrinkingBook : public testing::Test {
protected:
    // Each test has its own folder and writes its own book, because it cuts the file short, and a
    // book shared by the suite would be spoiled for the tests after it.
    TempFolder m_folder;
};

// Bytes that are no longer there get no OK answer: 500 before any header of
// the entry went out, and the server goes on serving.
TEST_F(ShrinkingBook, EntryThatCannotBeReadGetsA500)
{
    std::string path = WriteBook(m_folder.File("book"),
        { { "/big.bin", PatternBytes(3000000, 7) }, { "/small.html", PatternBytes(1000, 8) } });
    Book book = OpenBook(path);
    ServerThread server(book);
    int64_t smallStart = book.EntryFileOffset(1);

    // Entry 1 lies behind the large one. Cutting 500 bytes into it leaves half of the small entry
    // and all of the large one, so one request must fail while the next still succeeds.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(smallStart + 500));
    std::string failed = Exchange(server.Port(), "GET /small.html HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(failed.starts_with("HTTP/1.1 500 Internal Server Error\n")) << failed;
    EXPECT_EQ(failed.find("200 OK"), std::string::npos) << failed;
    std::string big = Exchange(server.Port(), "GET /big.bin HTTP/1.1\r\n\r\n");
    // Compares only the total length, headers and 3000000 bytes of body, which is enough to show
    // that the large entry went out complete.
    EXPECT_EQ(big.size(), 3000000u + std::string("HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 3000000\nConnection: Keep-Alive\n\n").size());

    // Now only the first 1000000 bytes of the large entry remain. Though it is a streamed entry,
    // the loss must be noticed before its headers go out. The answer must equal the earlier 500
    // exactly, so its text does not depend on the entry.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(book.EntryFileOffset(0) + 1000000));
    EXPECT_EQ(Exchange(server.Port(), "GET /big.bin HTTP/1.1\r\n\r\n"), failed);
    EXPECT_TRUE(server.Active());

    // Two requests failed, the small entry first and the large one second. The reports are
    // expected in that order, each naming its entry.
    auto failures = server.WaitForFailures(2);
    ASSERT_EQ(failures.size(), 2u) << "each unanswered request is reported";
    EXPECT_NE(failures[0].find("/small.html"), std::string::npos) << failures[0];
    EXPECT_NE(failures[1].find("big.bin"), std::string::npos) << failures[1];
}

TEST_F(ShrinkingBook, StreamThatFailsMidwayEndsShort)
{
    // 40 MB is meant to be far more than the socket buffers hold, so that most of the entry is
    // still unread when the file is cut.
    constexpr size_t Size = 40000000;
    std::string path = WriteBook(m_folder.File("book"), { { "/huge.bin", PatternBytes(Size, 9) } });
    Book book = OpenBook(path);
    ServerThread server(book);

    int fd = ConnectTo(server.Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, "GET /huge.bin HTTP/1.1\r\n\r\n");
    char first[64];
    // Once bytes have arrived, the 200 headers are on their way and a 500 is no longer possible.
    // Cutting the file before this point would test the other failure instead.
    ASSERT_GT(::recv(fd, first, sizeof first, 0), 0);
    // The server reads ahead no further than the socket buffers and one piece.
    std::filesystem::resize_file(path, static_cast<uintmax_t>(book.EntryFileOffset(0)) + Size / 2);
    std::string received = std::string(first, sizeof first) + ReadUntilClosed(fd);
    ::close(fd);

    std::string headers = "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 40000000\nConnection: Keep-Alive\n\n";
    ASSERT_EQ(received.substr(0, headers.size()), headers);
    std::string body = received.substr(headers.size());
    // The headers promised 40000000 bytes, so a shorter body followed by a close is how the client
    // learns that the entry is incomplete.
    EXPECT_LT(body.size(), Size);
    EXPECT_GE(body.size(), 1u);
    // What did arrive must be a true beginning of the entry. Padding or stale bytes sent in place
    // of the missing part would fail here.
    EXPECT_EQ(body, AsString(PatternBytes(Size, 9)).substr(0, body.size()));
    EXPECT_TRUE(server.Active());
    auto failures = server.WaitForFailures(1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("ends inside"), std::string::npos) << failures[0];
}

}

namespace {

// With no descriptor left for a socket, every one of the attempts fails: the
// message box comes once, with its text and caption, and the server stays off.
TEST(PortChoiceOnThisSystem, NoSocketAtAllShowsTheMessageOnceAndGivesUp)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers' runtime needs a descriptor (a pipe) to check memory it
    // reads; without one it reports every object as invalid.
    GTEST_SKIP() << "needs free descriptors under the sanitizers; runs in the plain build";
#endif
    TempFolder folder;
    std::string path = WriteBook(folder.File("book"), { { "/index.html", TextBytes("x") } });
    // In this style the child process is started anew and runs the test from its beginning,
    // instead of carrying on from a copy of this process and its threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The lowered limit stays in the child. Descriptors 0, 1 and 2 are the standard streams, so a
    // limit of 3 leaves no number for a socket, and the book must be open before that. The old
    // limit is restored before the folder is removed, since listing a folder needs a descriptor.
    // Leaving through _Exit runs no destructors, so the folder has to be removed by hand, and the
    // exit code carries the result to the parent.
    EXPECT_EXIT(
        {
            Book book = OpenBook(path);
            PageServer server(book);
            rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            rlimit noDescriptors = limit;
            noDescriptors.rlim_cur = 3;
            ::setrlimit(RLIMIT_NOFILE, &noDescriptors);
            int messages = 0;
            std::string title;
            std::string text;
            PseudoRandom generator;
            bool started = server.StartOnRandomPort(generator, [&](const std::string& shownTitle, const std::string& shownText) {
                // Counting the calls tells one message at the end from one message for each failed
                // attempt.
                ++messages;
                title = shownTitle;
                text = shownText;
            });
            bool asExpected = !started && !server.Active() && messages == 1
                && text == "I cannot create ebook winsocket port on your machine" && title == "Cannot create socket";
            // The child runs the test from its start, so this folder is its own.
            ::setrlimit(RLIMIT_NOFILE, &limit);
            std::filesystem::remove_all(folder.Path());
            std::_Exit(asExpected ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The time limits, shortened: a reader that takes nothing of its answer and
// a peer that never finishes its request are closed; a reader that keeps
// taking, however slowly, is not.
class ConnectionLimits : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        std::string path = WriteBook(s_folder->File("book"),
            { { "/index.html", IndexBody() }, { "/large.bin", PatternBytes(LargeSize, 9) } });
        s_book = new Book(OpenBook(path));
    }
    static void TearDownTestSuite()
    {
        delete s_book;
        delete s_folder;
    }

    // Takes the place of a per-test setup: a test must call it before using the server. Calling it
    // again replaces the server with a new one, so rule and limits never carry over. They are set
    // on the server's thread before the test connects.
    void Start(PageServer::RequestRule rule, std::chrono::milliseconds sendStall, std::chrono::milliseconds requestWait)
    {
        m_server = std::make_unique<ServerThread>(*s_book);
        m_server->OnServerThread([&](PageServer& server) {
            server.SetRequestRule(rule);
            server.SetLimits({ sendStall, requestWait });
        });
    }

    // Larger than any send buffer the server asks for, so a reader that
    // stops taking leaves the server with bytes it cannot send.
    static constexpr size_t LargeSize = 24 * 1024 * 1024;
    static inline TempFolder* s_folder = nullptr;
    static inline Book* s_book = nullptr;
    std::unique_ptr<ServerThread> m_server;
};

TEST_F(ConnectionLimits, AReaderThatTakesNothingIsClosedAfterTheSendLimit)
{
    // The request limit is 30 seconds, far longer than this test needs, so a close can be put down
    // to the 300 ms send limit.
    Start(PageServer::RequestRule::EachArrival, std::chrono::milliseconds(300), std::chrono::seconds(30));
    // The small receive buffers fill almost at once, so the server soon depends on what each
    // reader takes.
    int stalled = ConnectWithReceiveBuffer(m_server->Port(), 4096);
    int steady = ConnectWithReceiveBuffer(m_server->Port(), 4096);
    ASSERT_GE(stalled, 0);
    ASSERT_GE(steady, 0);
    SendAll(stalled, "GET /large.bin HTTP/1.1\r\n\r\n");
    SendAll(steady, "GET /large.bin HTTP/1.1\r\n\r\n");
    // Both have 4 KB receive buffers. The steady reader takes what it holds
    // every 100 ms, far less than the server's send buffer, so the server's
    // sends make no progress for long; the stalled one takes nothing. Both
    // for five times the limit.
    std::string steadyBytes;
    std::vector<char> buffer(64 * 1024);
    // Fifteen rounds of 100 ms make 1500 ms. Each pause is well below the 300 ms limit, so the
    // steady reader always shows progress in time.
    for (int i = 0; i < 15; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ssize_t got = ::recv(steady, buffer.data(), buffer.size(), 0);
        // Zero would mean that the server closed the connection, and a negative value an error or
        // a timeout.
        ASSERT_GT(got, 0) << "the steady reader was cut off";
        steadyBytes.append(buffer.data(), static_cast<size_t>(got));
    }
    // What the stalled reader gets now is what the system held for it: not the whole entry.
    std::string stalledBytes = ReadUntilClosed(stalled);
    EXPECT_GT(stalledBytes.size(), 0u);
    // Some bytes must arrive, to show that the answer had started, but not all of them. A full
    // entry would mean that the server had waited for the stalled reader.
    EXPECT_LT(stalledBytes.size(), LargeSize) << "the stalled connection was never closed";
    steadyBytes += ReadUntilClosed(steady);
    // The first empty line ends the headers. The 2 subtracted below stands for its two line feeds,
    // which leaves the body's length alone to compare.
    size_t bodyStart = steadyBytes.find("\n\n");
    ASSERT_NE(bodyStart, std::string::npos);
    EXPECT_EQ(steadyBytes.size() - bodyStart - 2, LargeSize) << "the steady reader did not get the whole entry";
    ::close(stalled);
    ::close(steady);
}

TEST_F(ConnectionLimits, APeerThatDoesNotFinishItsRequestInTimeIsClosed)
{
    for (auto rule : { PageServer::RequestRule::EachArrival, PageServer::RequestRule::WholeRequest }) {
        // The limits are now the other way round: 60 seconds for sending, so that a close within
        // the test comes from the 400 ms allowed for the request.
        Start(rule, std::chrono::seconds(60), std::chrono::milliseconds(400));
        int silent = ConnectTo(m_server->Port());
        int trickling = ConnectTo(m_server->Port());
        ASSERT_GE(silent, 0);
        ASSERT_GE(trickling, 0);
        // Headers without an end are a waiting request only under the whole-request rule. With the
        // other rule the first line would be answered as it arrived, so there this connection
        // sends nothing.
        if (rule == PageServer::RequestRule::WholeRequest) {
            // Headers that keep coming but never end.
            SendAll(trickling, "GET /index.html HTTP/1.1\r\n");
            // Twelve lines at 100 ms take 1200 ms, three times the limit. Each gap is shorter than
            // 400 ms, so a limit that began again with every arrival would not close the
            // connection during the loop.
            for (int i = 0; i < 12; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                SendAll(trickling, "X-More: yes\r\n");
            }
            EXPECT_TRUE(ClosedByServer(trickling));
        }
        // This peer sent no byte under either rule, so the wait is limited from the connection on
        // and not only after a first arrival.
        EXPECT_TRUE(ClosedByServer(silent));
        // Anyone who sends a whole request in time is answered as before.
        EXPECT_TRUE(SameBytes(Exchange(m_server->Port(), "GET /index.html HTTP/1.1\r\n\r\n"), Served(HtmlLines, IndexBody(), "Close")));
        ::close(silent);
        ::close(trickling);
    }
}

}
