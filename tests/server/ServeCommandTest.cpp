// `quire serve` as a user runs it: the real program, the sample book packed
// by the real `quire pack`, and curl as the client.

#include "Book.h"
#include "BookWriter.h"
#include "ChildProcess.h"
#include "ResponseComposition.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace quire;
using namespace quire::test;

namespace {

// The path of the built program comes from the build as a macro, so the tests run that binary and
// not a quire found on the PATH.
const std::string Quire = QUIRE_BIN;
const std::string SampleSource = std::string(QUIRE_SOURCE_DIR) + "/examples/sample-book";

// Reads raw bytes, with no newline translation and no skipping of spaces. A file that cannot be
// opened gives an empty string, so a download that never arrived shows up as a mismatch and not as
// an exception.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}


// Escapes spaces and nothing else, in step with UnescapePath, which ends the path at an escape
// other than %20. A general URL encoder here would make the server look up cut paths.
std::string UrlPath(const std::string& entryPath)
{
    std::string escaped;
    for (char c : entryPath)
        escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    return escaped;
}

// Packs the sample book once for the suite; the tests share that file and each starts a server of
// its own. Tests that need a damaged or different book write it under another name in the same
// folder, since changing sample.book would affect whichever test runs next.
class ServeCommand : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        // The packer wants a viewer file, and 1000 zero bytes will do because these tests never
        // run the viewer. The temporary stream closes at the end of the statement, so the file is
        // complete before the packer starts.
        std::ofstream(s_folder->File("viewer"), std::ios::binary) << std::string(1000, '\0');
        std::string output;
        int status = RunProgram({ Quire, "pack", SampleSource, "-o", s_folder->File("sample.book"), "--viewer",
                                    s_folder->File("viewer"), "--seed", "17" },
            &output);
        ASSERT_EQ(status, 0) << output;
    }
    static void TearDownTestSuite() { delete s_folder; }

    static std::string BookPath() { return s_folder->File("sample.book"); }

    // ServeRefuses inherits this pointer, and its suite runs SetUpTestSuite again. That works
    // because suites run one after another, each setting the pointer afresh before its tests use
    // it.
    static inline TempFolder* s_folder = nullptr;
};

TEST_F(ServeCommand, CurlGetsEveryEntryOfTheSampleBookExactly)
{
    // The book is also opened inside the test, which supplies the paths to ask for and the bytes
    // to expect without going through the server.
    Book book = OpenBook(BookPath());
    ASSERT_GT(book.EntryCount(), 5u);
    ChildProcess serve({ Quire, "serve", BookPath() });
    // The URL is the first line the server prints. Reading it before connecting is what makes the
    // client wait for the server to start, and it is the way to learn a port that was not chosen
    // on the command line.
    std::string url = serve.ReadLine();
    int port = PortOfServedUrl(url);
    ASSERT_NE(port, 0) << url;
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port) + book.Options.StartPage());

    TempFolder downloads;
    size_t matchedSources = 0;
    for (size_t i = 0; i < book.EntryCount(); ++i) {
        const std::string path(book.Files.EntryPaths[i]);
        std::string into = downloads.File("entry" + std::to_string(i));
        std::string code;
        // The -g option turns off curl's own globbing, so brackets or braces in an entry's path
        // are sent as they are. The body goes to a file and the status code to standard output,
        // which keeps the two apart.
        RunProgram({ "/usr/bin/curl", "-s", "-g", "-o", into, "-w", "%{http_code}",
                       "http://127.0.0.1:" + std::to_string(port) + UrlPath(path) },
            &code);
        EXPECT_EQ(code, "200") << path;
        EntryStream expected = ReadEntryToStream(book, i);
        std::string got = ReadFile(into);
        // Compared inside EXPECT_TRUE so that a mismatch reports the path and the size; EXPECT_EQ
        // would print both bodies in full.
        EXPECT_TRUE(got == std::string(expected.begin(), expected.end())) << path << ": " << got.size() << " bytes";
        // And the bytes are those of the file that was packed.
        for (const auto& file : std::filesystem::recursive_directory_iterator(SampleSource)) {
            std::string relative = "/" + std::filesystem::relative(file.path(), SampleSource).generic_string();
            if (file.is_regular_file() && relative == path) {
                EXPECT_TRUE(got == ReadFile(file.path())) << path;
                // Counts entries that were found among the source files. Without the count, an
                // entry whose path matched no file would skip the comparison above unnoticed.
                ++matchedSources;
            }
        }
    }
    // Every entry but the search index the packer adds.
    EXPECT_EQ(matchedSources, book.EntryCount() - 1);
    EXPECT_EQ(serve.Stop(SIGINT), 0);
}

// The most memory the process has held so far, in kilobytes.
long PeakResidentKilobytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// A 500 MB entry written by the real packer from a sparse file whose last
// megabyte and a bit carry a pattern; only those bytes are asked for.
TEST(ServeLargeEntry, LastMegabyteOfA500MegabyteEntryByRangeInConstantMemory)
{
    constexpr int64_t Size = 500000000;
    constexpr size_t Tail = 1 << 20;
    TempFolder folder;
    std::string source = folder.File("film.webm");
    // 100 bytes more than the megabyte asked for, so the range starts inside the pattern and not
    // at the edge of the zeros.
    std::vector<uint8_t> tailBytes = PatternBytes(Tail + 100, 31);
    {
        std::ofstream out(source, std::ios::binary);
        // Seeking past the end leaves a hole that reads as zeros and needs almost no disk space.
        // The inner block closes the stream, so the size checked below is final.
        out.seekp(Size - static_cast<int64_t>(tailBytes.size()));
        out.write(reinterpret_cast<const char*>(tailBytes.data()), static_cast<std::streamsize>(tailBytes.size()));
    }
    ASSERT_EQ(std::filesystem::file_size(source), static_cast<uintmax_t>(Size));
    BookWriter writer(23);
    writer.SetViewer(std::vector<uint8_t>(64, 0), "test viewer");
    writer.SetOption("StartPage", "/index.html");
    writer.AddEntry(PackEntry { "/index.html", TextBytes("<video src=film.webm></video>") });
    writer.AddEntry(PackEntry { "/film.webm", source });
    std::string bookPath = folder.File("film.book");
    writer.Write(bookPath);
    // The book holds its own copy by now, so the served bytes cannot come from the source file.
    std::filesystem::remove(source);

    ChildProcess serve({ Quire, "serve", bookPath });
    int port = PortOfServedUrl(serve.ReadLine());
    ASSERT_NE(port, 0);
    // Taken after the URL line, so what the server needs to start and open the book is already in
    // the first figure and the difference belongs to the requests.
    long before = PeakResidentKilobytes(serve.Pid());
    ASSERT_GT(before, 0);

    // Drops the 100 extra bytes. What remains starts at 500000000 - 1048576 = 498951424, the first
    // offset named in the headers below.
    std::string lastMegabyte = AsString(tailBytes).substr(100);
    std::string headers = "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: video/webm\n"
                          "Content-Range: bytes 498951424-499999999/500000000\nContent-Length: 1048576\n"
                          "Connection: Keep-Alive\n\n";
    // Four spellings of one range: the last 1048576 bytes, from an offset to the end, both ends
    // given, and an end beyond the entry. The last is cut to 499999999 and not refused, so the
    // four answers are identical.
    for (std::string range : { "-1048576", "498951424-", "498951424-499999999", "498951424-900000000" }) {
        std::string answer = Exchange(port, "GET /film.webm HTTP/1.0\r\nRange: bytes=" + range + "\r\n\r\n");
        EXPECT_TRUE(answer == headers + lastMegabyte) << range << ": " << answer.substr(0, 300);
    }
    // The last byte is at offset 499999999, so a range starting at 500000000 holds no byte and
    // gets 416, unlike a range that merely ends too late.
    EXPECT_EQ(Exchange(port, "GET /film.webm HTTP/1.0\r\nRange: bytes=500000000-\r\n\r\n"),
        "HTTP/1.1 416 Range Not Satisfiable\nExpires: -1\nPragma: no-cache\nContent-Range: bytes */500000000\n"
        "Content-Length: 0\nConnection: Close\n\n");

    long after = PeakResidentKilobytes(serve.Pid());
    // Holding the entry, or even a tenth of it, would show as tens of megabytes.
    EXPECT_LT(after - before, 8 * 1024) << "peak resident " << before << " kB before, " << after << " kB after";
    RecordProperty("PeakResidentKilobytesBefore", static_cast<int>(before));
    RecordProperty("PeakResidentKilobytesAfter", static_cast<int>(after));
    std::cout << "quire serve peak resident memory: " << before << " kB before, " << after << " kB after\n";
    EXPECT_EQ(serve.Stop(SIGINT), 0);
}

TEST_F(ServeCommand, EndsCleanlyOnSigterm)
{
    ChildProcess serve({ Quire, "serve", BookPath() });
    // Waiting for the URL ensures the server is running when the signal comes; a signal sent
    // during start-up could end the process by the default action and give another status.
    ASSERT_NE(PortOfServedUrl(serve.ReadLine()), 0);
    EXPECT_EQ(serve.Stop(SIGTERM), 0);
}

TEST_F(ServeCommand, ServesOnTheRequestedPort)
{
    // Ask the system for a free port, then let go of it for the server.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero from the braces, which asks the system to choose one; getsockname then
    // tells which it was.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    int port = ntohs(address.sin_port);
    ::close(probe);

    ChildProcess serve({ Quire, "serve", BookPath(), "--port", std::to_string(port) });
    // The whole line is compared, so the server must report the port it was given and not another
    // it fell back to.
    EXPECT_EQ(serve.ReadLine(), "http://127.0.0.1:" + std::to_string(port) + "/index.html");
    std::string answer = Exchange(port, "GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 16), "HTTP/1.1 200 OK\n");
    EXPECT_EQ(serve.Stop(SIGINT), 0);
}

// The viewer's short-read rule switches its whole server off; `quire serve`
// has no window to switch it on again, and takes a request in pieces, so
// there a peer that sends a byte or three and ends its side loses its own
// connection and nothing else.
TEST_F(ServeCommand, AShortReadClosesOnlyItsOwnConnection)
{
    // Large enough that, with 1 MiB read and the rest left waiting, the sockets' buffers cannot
    // ordinarily take the remainder. The server is therefore still in the middle of this answer
    // when the short reads arrive.
    constexpr size_t Size = 48 * 1024 * 1024;
    std::string path = WriteBook(s_folder->File("large.book"),
        { { "/index.html", TextBytes("<p>hello</p>") }, { "/large.bin", PatternBytes(Size, 23) } });
    ChildProcess serve({ Quire, "serve", path });
    int port = PortOfServedUrl(serve.ReadLine());
    ASSERT_NE(port, 0);

    int download = ConnectTo(port);
    ASSERT_GE(download, 0);
    SendAll(download, "GET /large.bin HTTP/1.0\r\n\r\n");
    std::string received(1024 * 1024, '\0');
    size_t got = 0;
    // recv may return fewer bytes than asked for, so the loop goes on until the first 1 MiB is
    // full. Zero or less would mean that the connection ended or failed, and the assertion stops
    // the test there.
    while (got < received.size()) {
        ssize_t n = ::recv(download, received.data() + got, received.size() - got, 0);
        ASSERT_GT(n, 0) << "the download stopped before the short reads";
        got += static_cast<size_t>(n);
    }
    // One, two and three bytes are the non-empty lengths that IsShortRead reports as short.
    // Shutting down the sending side tells the server that no more will come, while the socket can
    // still see the server close.
    for (std::string_view shortArrival : { "G", "GE", "GET" }) {
        int fd = ConnectTo(port);
        ASSERT_GE(fd, 0);
        SendAll(fd, shortArrival);
        ::shutdown(fd, SHUT_WR);
        EXPECT_TRUE(ClosedByServer(fd)) << shortArrival;
        ::close(fd);
        // No retry: the listener never went away.
        std::string answer = Exchange(port, "GET /index.html HTTP/1.0\r\n\r\n");
        EXPECT_EQ(answer.substr(0, 16), "HTTP/1.1 200 OK\n") << "after " << shortArrival;
    }
    // The download resumes after the short reads, and joining its two halves shows whether they
    // cut it or mixed bytes into it.
    std::string whole = received + ReadUntilClosed(download);
    ::close(download);

    // The headers use bare line feeds, so the first pair of them ends the header block. The body
    // may hold such a pair too, but the search stops at the first.
    size_t bodyStart = whole.find("\n\n");
    ASSERT_NE(bodyStart, std::string::npos);
    std::string body = whole.substr(bodyStart + 2);
    ASSERT_EQ(body.size(), Size) << "the download was cut";
    Book book = OpenBook(path);
    EntryStream expected = ReadEntryToStream(book, static_cast<size_t>(FindEntry(book, "/large.bin")));
    EXPECT_TRUE(body == std::string(expected.begin(), expected.end()));
    EXPECT_EQ(serve.Stop(SIGINT), 0);
}

// A request as browsers send it: in pieces, with kilobytes of headers, with
// a query string. Each row is sent cut at the given places, a moment apart,
// and must get exactly the answer it would get sent whole.
struct BrowserRequestCase {
    std::string Name;
    std::string Request;
    // Offsets into Request in ascending order. Each ends one piece and starts the next, so n cuts
    // make n + 1 pieces and an empty list sends the request whole.
    std::vector<size_t> Cuts;
    std::string Expected;
};

// Keeps the request out of the report; one row's request is more than 40 KB long.
void PrintTo(const BrowserRequestCase& value, std::ostream* out)
{
    *out << value.Name;
}

// Size is a minimum for the header without its CRLF, since whole cookies are added until it is
// reached. Cookies(2048) starts at 8 characters, adds ten cookies of 45 and 35 of 46 to reach
// 2068, and returns 2070 with the line end.
std::string Cookies(size_t size)
{
    std::string header = "Cookie: ";
    for (size_t i = 0; header.size() < size; ++i)
        header += "c" + std::to_string(i) + "=" + std::string(40, 'v') + "; ";
    return header + "\r\n";
}

// Multiplying before dividing spreads the remainder over the pieces. The 47-byte index request in
// 5 pieces is cut at 9, 18, 28 and 37. No cut is placed at 0 or at the end, so a request at least
// as long as the number of pieces has no empty piece.
std::vector<size_t> EvenCuts(const std::string& request, size_t pieces)
{
    std::vector<size_t> cuts;
    for (size_t i = 1; i < pieces; ++i)
        cuts.push_back(request.size() * i / pieces);
    return cuts;
}

// Defined above the table of requests because the expected answers are built from them, and
// objects in one source file are initialized in order.
const std::vector<uint8_t> IndexBytes = TextBytes("<p>the start</p>");
const std::vector<uint8_t> SearchBytes = TextBytes("<script src=searchtools.js></script>");
const std::vector<uint8_t> StyleBytes = TextBytes("body { margin: 0 }");
const std::vector<uint8_t> ClipBytes = PatternBytes(5000, 41);

// Takes the headers from the server's own composing function. Their wording is pinned in that
// function's tests; what is checked here is that the server sends them with the right kind and
// size.
std::string Whole(int kind, const std::vector<uint8_t>& bytes)
{
    return EntryResponseHeaders(kind, static_cast<int32_t>(bytes.size())) + AsString(bytes);
}

std::vector<BrowserRequestCase> BrowserRequestCases()
{
    const std::string index = "GET /index.html HTTP/1.0\r\nAccept: text/html\r\n\r\n";
    // The cookies push the Range header past the first 799 characters, the part RequestText keeps.
    // A server that looked for Range in that text alone would miss it and answer with the whole
    // clip.
    const std::string ranged = "GET /clip.mp3 HTTP/1.0\r\n" + Cookies(2048) + "Range: bytes=100-1099\r\n\r\n";
    // Offsets 100 to 1099 inclusive are 1000 bytes, hence the count in substr.
    const std::string part = PartialResponseHeaders(12, 100, 1099, 5000) + AsString(ClipBytes).substr(100, 1000);
    // The cuts aim at delicate places: 12 is inside the path, 3 leaves "GET" alone, which by
    // itself would be a short read, and size - 1 holds back the final line feed. The queries must
    // be dropped before the lookup, because UnescapePath leaves them in the path; the answer for
    // the missing page names /gone.html without its query.
    return {
        { "Whole", index, {}, Whole(1, IndexBytes) },
        { "InTwoPieces", index, { 12 }, Whole(1, IndexBytes) },
        { "InFivePieces", index, EvenCuts(index, 5), Whole(1, IndexBytes) },
        { "MethodAlone", index, { 3 }, Whole(1, IndexBytes) },
        { "BlankLineCut", index, { index.size() - 1 }, Whole(1, IndexBytes) },
        { "RangeAfterTwoKilobytes", ranged, {}, part },
        { "RangeAfterTwoKilobytesInFivePieces", ranged, EvenCuts(ranged, 5), part },
        { "SearchQuery", "GET /search.html?q=x HTTP/1.0\r\n\r\n", {}, Whole(1, SearchBytes) },
        { "CacheBustingQuery", "GET /style.css?2022.1 HTTP/1.0\r\n\r\n", { 20 }, Whole(18, StyleBytes) },
        { "QueryOfAMissingPage", "GET /gone.html?q=x HTTP/1.0\r\n\r\n", {}, NotFoundPageResponse("/gone.html", true, ConnectionLine::Viewer) },
        { "HeadersPastTheLimit", "GET /index.html HTTP/1.0\r\n" + Cookies(40 * 1024) + "\r\n", {},
            std::string(RequestTooLargeResponse()) },
    };
}

// One server answers the rows of this suite in turn, each on a connection of its own, so a row
// that upset the server would also show in the rows after it.
class BrowserRequests : public testing::TestWithParam<BrowserRequestCase> {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        std::string book = WriteBook(s_folder->File("browser.book"),
            { { "/index.html", IndexBytes }, { "/search.html", SearchBytes }, { "/style.css", StyleBytes },
                { "/clip.mp3", ClipBytes } });
        s_serve = new ChildProcess({ Quire, "serve", book });
        s_port = PortOfServedUrl(s_serve->ReadLine());
    }
    static void TearDownTestSuite()
    {
        // The server is stopped before the folder is deleted because it serves the book from
        // there. Its exit status is checked here, after it has handled the malformed and oversized
        // rows as well.
        EXPECT_EQ(s_serve->Stop(SIGINT), 0);
        delete s_serve;
        delete s_folder;
    }

    static inline TempFolder* s_folder = nullptr;
    static inline ChildProcess* s_serve = nullptr;
    static inline int s_port = 0;
};

TEST_P(BrowserRequests, AreAnsweredAsIfSentWhole)
{
    // A fatal failure in the suite's set-up would not name the row, so a server that printed no
    // usable URL is reported here.
    ASSERT_NE(s_port, 0);
    const BrowserRequestCase& row = GetParam();
    int fd = ConnectTo(s_port);
    ASSERT_GE(fd, 0);
    // Each piece leaves at once, in a segment of its own.
    int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    size_t from = 0;
    for (size_t cut : row.Cuts) {
        SendAll(fd, std::string_view(row.Request).substr(from, cut - from));
        from = cut;
        // The pause gives the server time to read one piece before the next arrives. Sent back to
        // back, pieces could wait together in the receiving buffer and be read as one, and the cut
        // would go untested.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    SendAll(fd, std::string_view(row.Request).substr(from));
    // The requests are HTTP/1.0 with no Connection header, for which the server does not keep the
    // connection. Its closing marks the end of the answer, even where the headers say Keep-Alive.
    std::string answer = ReadUntilClosed(fd);
    ::close(fd);
    EXPECT_TRUE(answer == row.Expected) << "got " << answer.size() << " bytes: " << answer.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(ServeCommand, BrowserRequests, testing::ValuesIn(BrowserRequestCases()),
    [](const testing::TestParamInfo<BrowserRequestCase>& param) { return param.param.Name; });

TEST_F(ServeCommand, PortThatIsTakenIsAClearError)
{
    int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The blocker listens and does not merely bind: Linux refuses a second bind to a listening
    // address even when the new socket sets SO_REUSEADDR. It stays open until the server has given
    // up.
    ASSERT_EQ(::listen(blocker, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(blocker, reinterpret_cast<sockaddr*>(&address), &length);
    std::string port = std::to_string(ntohs(address.sin_port));

    ChildProcess serve({ Quire, "serve", BookPath(), "--port", port });
    // An empty line here means the output ended with no URL, so the server does not announce an
    // address it failed to get.
    EXPECT_EQ(serve.ReadLine(), "");
    EXPECT_NE(serve.Wait(), 0);
    std::string error = serve.ErrorOutput();
    EXPECT_NE(error.find("cannot listen on 127.0.0.1 port " + port), std::string::npos) << error;
    ::close(blocker);
}

struct RefusalCase {
    const char* Name;
    std::string FileContent;
    std::string ExpectedMessagePart;
};

void PrintTo(const RefusalCase& value, std::ostream* out)
{
    *out << value.Name;
}

// Uses WithParamInterface because ServeCommand already derives from testing::Test; TestWithParam
// would bring in that base a second time.
class ServeRefuses : public ServeCommand, public testing::WithParamInterface<RefusalCase> { };

TEST_P(ServeRefuses, FileThatIsNotABook)
{
    std::string path = s_folder->File(std::string("refused-") + GetParam().Name);
    std::ofstream(path, std::ios::binary) << GetParam().FileContent;
    ChildProcess serve({ Quire, "serve", path });
    EXPECT_EQ(serve.ReadLine(), "");
    // Status 1 is for a file that cannot be served, while the usage tests expect 2 for wrong
    // arguments. Scripts can tell the two apart, so a new error should keep to this split.
    EXPECT_EQ(serve.Wait(), 1);
    std::string error = serve.ErrorOutput();
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find(GetParam().ExpectedMessagePart), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Files, ServeRefuses,
    testing::Values(RefusalCase { "Text", "just some text\n", "is not a Quire book" },
        RefusalCase { "Empty", "", "is not a Quire book" },
        RefusalCase { "Zeros", std::string(500000, '\0'), "is not a Quire book" }),
    [](const testing::TestParamInfo<RefusalCase>& param) { return std::string(param.param.Name); });

TEST_F(ServeCommand, TruncatedBookIsRefused)
{
    std::string path = s_folder->File("truncated.book");
    // Works on a copy, because the other tests still need the shared book whole.
    std::filesystem::copy_file(BookPath(), path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 5000);
    ChildProcess serve({ Quire, "serve", path });
    EXPECT_EQ(serve.ReadLine(), "");
    EXPECT_EQ(serve.Wait(), 1);
    // A book cut short by 5000 bytes is named as truncated, a different message from the one for
    // files that were never books.
    EXPECT_NE(serve.ErrorOutput().find("truncated"), std::string::npos);
}

TEST_F(ServeCommand, MissingFileIsAClearError)
{
    ChildProcess serve({ Quire, "serve", s_folder->File("no-such.book") });
    EXPECT_EQ(serve.Wait(), 1);
    std::string error = serve.ErrorOutput();
    EXPECT_NE(error.find("no-such.book"), std::string::npos) << error;
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

struct UsageCase {
    const char* Name;
    std::vector<std::string> Args;
    int ExpectedStatus;
    std::string ExpectedText;
};

void PrintTo(const UsageCase& value, std::ostream* out)
{
    *out << value.Name;
}

class ServeUsage : public testing::TestWithParam<UsageCase> { };

// Output and errors are searched together, so a row does not say which stream carries its text.
// The output is read to its end before waiting, so the program cannot hang on a full pipe.
TEST_P(ServeUsage, Arguments)
{
    std::vector<std::string> argv = { Quire, "serve" };
    argv.insert(argv.end(), GetParam().Args.begin(), GetParam().Args.end());
    ChildProcess serve(argv);
    std::string out = serve.ReadAll();
    EXPECT_EQ(serve.Wait(), GetParam().ExpectedStatus);
    std::string all = out + serve.ErrorOutput();
    EXPECT_NE(all.find(GetParam().ExpectedText), std::string::npos) << all;
}

// x.book is not created by the test, yet the rows that name it expect 2 and not 1: arguments are
// judged before the book is opened. Port 70000 is a number but lies above 65535, and gets the same
// message as "http".
INSTANTIATE_TEST_SUITE_P(Cases, ServeUsage,
    testing::Values(UsageCase { "Help", { "--help" }, 0, "Usage: quire serve BOOK|SOURCE_DIR [--port N] [--open]" },
        UsageCase { "NoBook", {}, 2, "Name the book file" },
        UsageCase { "PortNotANumber", { "x.book", "--port", "http" }, 2, "--port takes a number from 1 to 65535" },
        UsageCase { "PortOutOfRange", { "x.book", "--port", "70000" }, 2, "--port takes a number from 1 to 65535" },
        UsageCase { "PortMissing", { "x.book", "--port" }, 2, "--port needs a value" },
        UsageCase { "UnknownOption", { "x.book", "--verbose" }, 2, "unknown option --verbose" },
        UsageCase { "TwoBooks", { "a.book", "b.book" }, 2, "one too many" }),
    [](const testing::TestParamInfo<UsageCase>& param) { return std::string(param.param.Name); });

}
