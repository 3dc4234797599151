// Many connections at once and connections that misbehave: the server keeps
// answering the next well-formed request and never goes down. Every test is
// bounded in connections and bytes; none measures time.

#include "ServerThread.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <random>

using namespace quire;
using namespace quire::test;

namespace {

// Header lines end in a bare line feed, and the comparisons are byte for byte, so a carriage
// return or a changed order of lines would fail them.
const std::string NotFound = "HTTP/1.1 404 Not Found\nPragma: no-cache\nCache-Control: no-cache, no-store\n"
                             "Expires: -1\nConnection: close\n\n";
const std::string PageRequest = "GET /page.html HTTP/1.1\r\n\r\n";

std::vector<uint8_t> PageBody() { return PatternBytes(10240, 21); }
std::vector<uint8_t> BigBody() { return PatternBytes(3000000, 22); }

std::string PageAnswer()
{
    return "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-type: text/html\n"
           "Cache-Control: no-cache, no-store, must-revalidate\nContent-Length: 10240\nConnection: Close\n\n"
        + AsString(PageBody());
}

class LoadAndFaults : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        // The page is small enough to be answered with "Connection: Close", while the 3000000 byte
        // entry is expected with "Connection: Keep-Alive". The tests thus cover both ways of
        // answering.
        std::string path = WriteBook(s_folder->File("book"), { { "/page.html", PageBody() }, { "/big.bin", BigBody() } });
        s_book = new Book(OpenBook(path));
    }
    static void TearDownTestSuite()
    {
        // The book goes before the folder that holds its file.
        delete s_book;
        delete s_folder;
    }
    // The book is opened once for the suite, but each test gets its own server, so connections
    // left over from one test cannot affect the next.
    void SetUp() override { m_server = std::make_unique<ServerThread>(*s_book); }

    void ExpectStillServing()
    {
        EXPECT_EQ(Exchange(m_server->Port(), PageRequest), PageAnswer());
        EXPECT_TRUE(m_server->Active());
    }

    static inline TempFolder* s_folder = nullptr;
    static inline Book* s_book = nullptr;
    std::unique_ptr<ServerThread> m_server;
};

TEST_F(LoadAndFaults, ManyConcurrentConnections)
{
    constexpr int Count = 400;
    std::vector<int> clients;
    for (int i = 0; i < Count; ++i) {
        int fd = ConnectTo(m_server->Port());
        ASSERT_GE(fd, 0) << "connection " << i;
        clients.push_back(fd);
    }
    // No request is sent until all 400 connections are open, and no answer is read until all
    // requests are sent, so the server has to hold them all together.
    for (int fd : clients)
        SendAll(fd, PageRequest);
    int exact = 0;
    for (int fd : clients) {
        // Exact answers are counted rather than compared one by one, so a failure prints a number
        // instead of up to 400 pages.
        exact += ReadUntilClosed(fd) == PageAnswer() ? 1 : 0;
        ::close(fd);
    }
    EXPECT_EQ(exact, Count);
    ExpectStillServing();
}

TEST_F(LoadAndFaults, ConcurrentLargeAndSmallEntries)
{
    constexpr int Count = 8;
    std::vector<int> big;
    for (int i = 0; i < Count; ++i) {
        int fd = ConnectTo(m_server->Port());
        ASSERT_GE(fd, 0);
        SendAll(fd, "GET /big.bin HTTP/1.1\r\n\r\n");
        big.push_back(fd);
    }
    // None of the eight large answers has been read yet, so these small requests must be served
    // while up to 24 MB of bodies wait.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(Exchange(m_server->Port(), PageRequest), PageAnswer());
    std::string expected = "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\nContent-Length: 3000000\nConnection: Keep-Alive\n\n"
        + AsString(BigBody());
    for (int fd : big) {
        // A plain truth check keeps 3 MB strings out of the failure message.
        EXPECT_TRUE(ReadUntilClosed(fd) == expected);
        ::close(fd);
    }
    ExpectStillServing();
}

TEST_F(LoadAndFaults, PartialRequestsThatStall)
{
    std::vector<std::string> partials = {
        "GET /page.ht",
        "GET /page.html HTTP/1.1\r\nAccept:",
        "GET /page.html HT",
    };
    std::vector<int> stalled;
    for (int i = 0; i < 60; ++i) {
        int fd = ConnectTo(m_server->Port());
        ASSERT_GE(fd, 0);
        const std::string& partial = partials[static_cast<size_t>(i) % 3];
        SendAll(fd, partial);
        stalled.push_back(fd);
    }
    // Connections that say nothing at all, held open.
    std::vector<int> silent;
    for (int i = 0; i < 60; ++i)
        silent.push_back(ConnectTo(m_server->Port()));

    // All 120 connections, 60 partial and 60 silent, are still open here, so a server that waited
    // on one of them would not answer.
    ExpectStillServing();

    // Each partial arrival was answered on its own, and never left cut short.
    for (size_t i = 0; i < stalled.size(); ++i) {
        std::string answer = ReadUntilClosed(stalled[i]);
        // Only the second partial has a complete request line, and that is enough for the page
        // even though its headers are unfinished. The first stops inside the path and the third
        // inside the protocol word, and both get a 404.
        if (i % 3 == 1)
            EXPECT_EQ(answer, PageAnswer());
        else
            EXPECT_EQ(answer, NotFound);
        ::close(stalled[i]);
    }
    for (int fd : silent)
        ::close(fd);
    ExpectStillServing();
}

TEST_F(LoadAndFaults, ClientsThatVanishMidBody)
{
    for (int i = 0; i < 30; ++i) {
        int fd = ConnectTo(m_server->Port());
        ASSERT_GE(fd, 0);
        SendAll(fd, i % 2 == 0 ? "GET /big.bin HTTP/1.1\r\n\r\n" : PageRequest);
        char some[700];
        ::recv(fd, some, sizeof some, 0);
        // The remainders by 2 and 3 combine both entry sizes with both ways of closing: 0 resets a
        // large answer, 3 resets a small one, 2 closes a large one normally. Lingering for zero
        // seconds is what turns the close into a reset.
        if (i % 3 == 0) {
            // Reset rather than a clean close.
            linger abort { 1, 0 };
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        }
        ::close(fd);
    }
    ExpectStillServing();
}

TEST_F(LoadAndFaults, RequestLineOf2000Bytes)
{
    // "GET /" and 1995 letters make 2000 bytes before the protocol word.
    std::string request = "GET /" + std::string(1995, 'a') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(Exchange(m_server->Port(), request), NotFound);
    // The path is cut long before its end; what is left of the query string names no entry, so it goes.
    std::string longQuery = "GET /page.html?" + std::string(1990, 'q') + " HTTP/1.1\r\n\r\n";
    EXPECT_EQ(Exchange(m_server->Port(), longQuery), PageAnswer());
    // Megabytes of request: only the first piece is looked at.
    std::string huge = "GET /page.html HTTP/1.1\r\nX-Filler: " + std::string(1000000, 'f') + "\r\n\r\n";
    EXPECT_EQ(Exchange(m_server->Port(), huge), PageAnswer());
    ExpectStillServing();
}

TEST_F(LoadAndFaults, RandomBytes)
{
    // The fixed seed repeats the same payloads on each run with the same library, so a failing
    // payload number can be reproduced.
    std::mt19937 random(20261215);
    for (int i = 0; i < 300; ++i) {
        // Six bytes is the shortest arrival that gets a 404. With five or fewer the connection
        // closes without an answer, and the comparison below would fail.
        std::uniform_int_distribution<size_t> length(6, 3000);
        std::string noise(length(random), '\0');
        for (auto& byte : noise)
            byte = static_cast<char>(random() & 0xFF);
        EXPECT_EQ(Exchange(m_server->Port(), noise), NotFound) << "payload " << i;
    }
    ExpectStillServing();
}

}
