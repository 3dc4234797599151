// `quire serve` as browsers and tools talk to it: connections kept open for
// the next request, requests sent without waiting for the answers, HEAD,
// "/", a missing page, a foreign Host, and a link planted after start.

#include "ChildProcess.h"
#include "ResponseComposition.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <unistd.h>

using namespace quire;
using namespace quire::test;

namespace {

const std::string Quire = QUIRE_BIN;


// One answer from a connection that stays open: the headers up to the blank
// line, then as many bytes as Content-Length says (none for a HEAD). Empty
// when the connection ended or timed out first (ConnectTo's sockets have a
// receive timeout).
std::string ReadOneAnswer(int fd, std::string& pending, bool headersOnly = false)
{
    char buffer[65536];
    auto fill = [&] {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0)
            return false;
        pending.append(buffer, static_cast<size_t>(got));
        return true;
    };
    size_t end;
    while ((end = pending.find("\n\n")) == std::string::npos) {
        if (!fill())
            return {};
    }
    std::string headers = pending.substr(0, end + 2);
    size_t length = 0;
    constexpr std::string_view LengthHeader = "Content-Length: ";
    if (size_t at = headers.find(LengthHeader); at != std::string::npos)
        length = std::stoul(headers.substr(at + LengthHeader.size()));
    size_t whole = headers.size() + (headersOnly ? 0 : length);
    while (pending.size() < whole) {
        if (!fill())
            return {};
    }
    std::string answer = pending.substr(0, whole);
    pending.erase(0, whole);
    return answer;
}

std::string Curl(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { "/usr/bin/curl", "-s", "-g", "--max-time", "20" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string output;
    RunProgram(argv, &output);
    return output;
}

const std::vector<uint8_t> IndexBytes = TextBytes("<p>the start</p>");
const std::vector<uint8_t> StyleBytes = TextBytes("body { margin: 0 }");
const std::vector<uint8_t> FilmBytes = PatternBytes(2000000, 51);

class ServeConnections : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        std::string book = WriteBook(s_folder->File("connections.book"),
            { { "/index.html", IndexBytes }, { "/style.css", StyleBytes }, { "/film.avi", FilmBytes } });
        s_serve = new ChildProcess({ Quire, "serve", book });
        s_port = PortOfServedUrl(s_serve->ReadLine());
    }
    static void TearDownTestSuite()
    {
        EXPECT_EQ(s_serve->Stop(SIGINT), 0);
        delete s_serve;
        delete s_folder;
    }

    static std::string Base() { return "http://127.0.0.1:" + std::to_string(s_port); }
    static std::string Request(const std::string& method, const std::string& path, const std::string& more = "")
    {
        return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s_port) + "\r\n" + more + "\r\n";
    }
    static std::string Kept(int kind, const std::vector<uint8_t>& bytes)
    {
        return EntryResponseHeaders(kind, static_cast<int32_t>(bytes.size()), LargeEntryThreshold, ConnectionLine::StaysOpen)
            + AsString(bytes);
    }

    static inline TempFolder* s_folder = nullptr;
    static inline ChildProcess* s_serve = nullptr;
    static inline int s_port = 0;
};

TEST_F(ServeConnections, AConnectionTakesOneRequestAfterAnotherUntilThePeerSaysClose)
{
    ASSERT_NE(s_port, 0);
    int fd = ConnectTo(s_port);
    ASSERT_GE(fd, 0);
    std::string pending;
    SendAll(fd, Request("GET", "/index.html"));
    EXPECT_EQ(ReadOneAnswer(fd, pending), Kept(1, IndexBytes));
    SendAll(fd, Request("GET", "/style.css"));
    EXPECT_EQ(ReadOneAnswer(fd, pending), Kept(18, StyleBytes));
    // Asked to close, it answers as the viewer does and closes.
    SendAll(fd, Request("GET", "/index.html", "Connection: close\r\n"));
    EXPECT_EQ(pending + ReadUntilClosed(fd), EntryResponseHeaders(1, static_cast<int32_t>(IndexBytes.size())) + AsString(IndexBytes));
    ::close(fd);

    // HTTP/1.0 closes unless it asks to keep the connection.
    EXPECT_EQ(Exchange(s_port, "GET /style.css HTTP/1.0\r\n\r\n"),
        EntryResponseHeaders(18, static_cast<int32_t>(StyleBytes.size())) + AsString(StyleBytes));
    fd = ConnectTo(s_port);
    ASSERT_GE(fd, 0);
    pending.clear();
    SendAll(fd, "GET /style.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(ReadOneAnswer(fd, pending), Kept(18, StyleBytes));
    SendAll(fd, "GET /style.css HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
    EXPECT_EQ(ReadOneAnswer(fd, pending), Kept(18, StyleBytes));
    ::close(fd);
}

TEST_F(ServeConnections, RequestsSentTogetherAreAnsweredInTheirOrder)
{
    ASSERT_NE(s_port, 0);
    const std::string missing = NotFoundPageResponse("/gone.html", true, ConnectionLine::StaysOpen);
    struct Case {
        const char* Name;
        std::vector<std::string> Requests;
        std::vector<std::string> Answers;
    };
    const std::vector<Case> cases {
        { "ThreePages", { Request("GET", "/index.html"), Request("GET", "/style.css"), Request("GET", "/gone.html") },
            { Kept(1, IndexBytes), Kept(18, StyleBytes), missing } },
        // A streamed entry between two pages, and a HEAD: each answer in turn.
        { "StreamInTheMiddle", { Request("GET", "/style.css"), Request("GET", "/film.avi"), Request("HEAD", "/index.html") },
            { Kept(18, StyleBytes), Kept(13, FilmBytes),
                EntryResponseHeaders(1, static_cast<int32_t>(IndexBytes.size()), LargeEntryThreshold, ConnectionLine::StaysOpen) } },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Name);
        int fd = ConnectTo(s_port);
        ASSERT_GE(fd, 0);
        std::string all;
        for (const auto& request : item.Requests)
            all += request;
        SendAll(fd, all);
        std::string pending;
        for (size_t i = 0; i < item.Answers.size(); ++i) {
            const std::string& expected = item.Answers[i];
            std::string answer = ReadOneAnswer(fd, pending, item.Requests[i].starts_with("HEAD"));
            EXPECT_EQ(answer.size(), expected.size());
            EXPECT_TRUE(answer == expected) << answer.substr(0, 200);
        }
        // Ending our side after the last request: the server ends its own, nothing more sent.
        ::shutdown(fd, SHUT_WR);
        EXPECT_EQ(pending + ReadUntilClosed(fd), "");
        ::close(fd);
    }
    // Sent together and the side ended at once: every request is still answered.
    int fd = ConnectTo(s_port);
    ASSERT_GE(fd, 0);
    SendAll(fd, Request("GET", "/index.html") + Request("GET", "/style.css"));
    ::shutdown(fd, SHUT_WR);
    EXPECT_EQ(ReadUntilClosed(fd), Kept(1, IndexBytes) + Kept(18, StyleBytes));
    ::close(fd);
}

TEST_F(ServeConnections, HeadTheTopAndAMissingPageAnswerAsToolsExpect)
{
    ASSERT_NE(s_port, 0);
    const std::string viewerIndex = EntryResponseHeaders(1, static_cast<int32_t>(IndexBytes.size()));
    EXPECT_EQ(Exchange(s_port, "HEAD /index.html HTTP/1.0\r\n\r\n"), viewerIndex);
    EXPECT_EQ(Exchange(s_port, "GET /index.html HTTP/1.0\r\n\r\n"), viewerIndex + AsString(IndexBytes));

    // curl: HEAD gets the length GET would send, and no body.
    std::string head = Curl({ "-I", "-w", "%{http_code} %{size_download}", Base() + "/film.avi" });
    EXPECT_NE(head.find("Content-Length: 2000000"), std::string::npos) << head;
    EXPECT_TRUE(head.ends_with("200 0")) << head;

    // "/" leads to the start page.
    EXPECT_EQ(Curl({ "-o", "/dev/null", "-w", "%{http_code} %{redirect_url}", Base() + "/" }),
        "302 " + Base() + "/index.html");
    EXPECT_EQ(Curl({ "-L", Base() + "/" }), AsString(IndexBytes));

    // A missing page is a small page saying so.
    std::string missing = Curl({ "-w", "\n%{http_code} %{content_type}", Base() + "/chapters/Gone.html?x=<b>" });
    EXPECT_NE(missing.find("Not in the book"), std::string::npos) << missing;
    EXPECT_NE(missing.find("/chapters/gone.html"), std::string::npos) << missing;
    EXPECT_EQ(missing.find("<b>"), std::string::npos) << missing;
    EXPECT_TRUE(missing.ends_with("\n404 text/html; charset=utf-8")) << missing;
    std::string missingHead = Curl({ "-I", "-w", "%{http_code} %{size_download}", Base() + "/gone.html" });
    EXPECT_TRUE(missingHead.ends_with("404 0")) << missingHead;
}

// A page elsewhere that has its own name lead to 127.0.0.1 sends that name.
TEST_F(ServeConnections, OnlyThisServersNamesAreAnswered)
{
    ASSERT_NE(s_port, 0);
    const std::string port = std::to_string(s_port);
    struct Case {
        std::string Host;
        std::string Code;
    };
    const std::vector<Case> cases {
        { "", "200" }, // curl sends 127.0.0.1:PORT
        { "localhost:" + port, "200" },
        { "[::1]:" + port, "200" },
        { "attacker.example", "421" },
        { "attacker.example:" + port, "421" },
        { "127.0.0.1", "421" },
        { "127.0.0.1:" + std::to_string(s_port + 1), "421" },
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.Host);
        std::vector<std::string> arguments { "-o", "/dev/null", "-w", "%{http_code}" };
        if (!item.Host.empty())
            arguments.insert(arguments.end(), { "-H", "Host: " + item.Host });
        arguments.push_back(Base() + "/index.html");
        EXPECT_EQ(Curl(arguments), item.Code);
    }
    std::string refused = Curl({ "-i", "-H", "Host: attacker.example", Base() + "/index.html" });
    EXPECT_EQ(refused.find("the start"), std::string::npos) << refused;
}

void Write(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A link put in place of a served file or folder after start is not
// followed; a file saved anew under its name, and a link that was there
// at start, are served as before.
TEST(ServeFolderLinks, ALinkPlantedAfterStartIsNotFollowed)
{
    TempFolder source;
    TempFolder outside;
    Write(source.File("index.html"), "<p>start</p>");
    Write(source.File("page.html"), "<p>page</p>");
    Write(source.File("chapters/one.html"), "<p>one</p>");
    Write(source.File("edited.html"), "<p>first</p>");
    Write(source.File("target.html"), "<p>target</p>");
    std::filesystem::create_symlink("target.html", source.File("alias.html"));
    Write(outside.File("secret.txt"), "secret bytes");
    Write(outside.File("chapters/one.html"), "secret chapter");

    ChildProcess serve({ Quire, "serve", source.Path() });
    int port = PortOfServedUrl(serve.ReadLine());
    ASSERT_NE(port, 0) << serve.ErrorOutput();
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    auto get = [&](const std::string& path) { return Curl({ "-w", " %{http_code}", base + path }); };
    EXPECT_EQ(get("/page.html"), "<p>page</p> 200");
    EXPECT_EQ(get("/chapters/one.html"), "<p>one</p> 200");

    std::filesystem::remove(source.File("page.html"));
    std::filesystem::create_symlink(outside.File("secret.txt"), source.File("page.html"));
    std::filesystem::rename(source.File("chapters"), source.File("old-chapters"));
    std::filesystem::create_directory_symlink(outside.File("chapters"), source.File("chapters"));
    // Saved the way editors save: a new file renamed over the old one.
    Write(source.File("edited.new"), "<p>second</p>");
    std::filesystem::rename(source.File("edited.new"), source.File("edited.html"));

    for (const char* path : { "/page.html", "/chapters/one.html" }) {
        SCOPED_TRACE(path);
        std::string answer = get(path);
        EXPECT_EQ(answer.find("secret"), std::string::npos) << answer;
        EXPECT_TRUE(answer.ends_with(" 404")) << answer;
    }
    EXPECT_EQ(get("/edited.html"), "<p>second</p> 200");
    EXPECT_EQ(get("/alias.html"), "<p>target</p> 200");
    EXPECT_EQ(serve.Stop(SIGINT), 0);
    EXPECT_NE(serve.ErrorOutput().find("link that was not there"), std::string::npos) << serve.ErrorOutput();
}

}
