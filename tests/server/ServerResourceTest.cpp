// `quire serve` under hostile local peers: many slow readers of a large
// entry and a flood of idle connections. The server runs as a child process
// so that its resident memory and its descriptors can be read from /proc.
// Every test is bounded in connections and in time.

#include "ChildProcess.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <algorithm>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace quire;
using namespace quire::test;

namespace {

const std::string Quire = QUIRE_BIN;

size_t ResidentKilobytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoul(line.substr(6));
    }
    return 0;
}

size_t OpenDescriptors(int pid)
{
    size_t count = 0;
    std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    if (DIR* listing = ::opendir(folder.c_str())) {
        while (const dirent* item = ::readdir(listing))
            count += item->d_name[0] != '.';
        ::closedir(listing);
    }
    return count;
}

int PortFromUrl(const std::string& url)
{
    size_t colon = url.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(url.c_str() + colon + 1);
}

int ConnectIdle(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The test itself holds a thousand sockets.
void RaiseOwnDescriptorLimit()
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

class ServerResources : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new TempFolder;
        s_book = WriteBook(s_folder->File("large.book"),
            { { "/index.html", TextBytes("<p>still here</p>") }, { "/large.bin", PatternBytes(64 * 1024 * 1024, 31) },
                { "/middle.bin", PatternBytes(1400000, 32) } });
    }
    static void TearDownTestSuite() { delete s_folder; }

    // Readers with small receive buffers, each having asked for the entry.
    static void OpenSlowReaders(int port, int count, const std::string& path, std::vector<int>& readers)
    {
        for (int i = 0; i < count; ++i) {
            int fd = ConnectWithReceiveBuffer(port, 4096);
            ASSERT_GE(fd, 0) << "reader " << i;
            SendAll(fd, "GET " + path + " HTTP/1.0\r\n\r\n");
            readers.push_back(fd);
        }
    }

    static inline TempFolder* s_folder = nullptr;
    static inline std::string s_book;
};

struct SlowReadCase {
    std::string Path;
    // A streamed entry keeps every connection open while it is read; a
    // smaller answer may pass whole into the system's socket buffers.
    bool Streamed;
};

void PrintTo(const SlowReadCase& value, std::ostream* out)
{
    *out << value.Path;
}

// A streamed entry, and one just small enough to be answered in one piece.
class SlowReaders : public ServerResources, public testing::WithParamInterface<SlowReadCase> { };

TEST_P(SlowReaders, AThousandOfThemKeepTheServerSmall)
{
#ifdef __SANITIZE_ADDRESS__
    // A sanitized program's resident memory is mostly the sanitizer's own
    // shadow and quarantine, so these figures mean nothing there.
    GTEST_SKIP() << "measures resident memory; runs in the plain build";
#endif
    constexpr int Readers = 1000;
    RaiseOwnDescriptorLimit();
    ChildProcess serve({ Quire, "serve", s_book });
    int port = PortFromUrl(serve.ReadLine());
    ASSERT_NE(port, 0);
    size_t startKilobytes = ResidentKilobytes(serve.Pid());
    // What the server holds before any reader: its listener, the book and
    // whatever it inherited from the test's own parents.
    size_t startDescriptors = OpenDescriptors(serve.Pid());

    std::vector<int> readers;
    ASSERT_NO_FATAL_FAILURE(OpenSlowReaders(port, Readers, GetParam().Path, readers));
    // Each reader takes at most 4 KB a round: slow, but every one moves.
    size_t peakKilobytes = 0;
    size_t peakDescriptors = 0;
    size_t received = 0;
    std::vector<char> buffer(4096);
    // Rounds go on until every reader has been taken in and for 40 more.
    int roundsLeft = 40;
    for (int round = 0; round < 600 && roundsLeft > 0; ++round) {
        if (!GetParam().Streamed || peakDescriptors >= static_cast<size_t>(Readers))
            --roundsLeft;
        for (int fd : readers) {
            ssize_t got = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            received += got > 0 ? static_cast<size_t>(got) : 0;
        }
        peakKilobytes = std::max(peakKilobytes, ResidentKilobytes(serve.Pid()));
        peakDescriptors = std::max(peakDescriptors, OpenDescriptors(serve.Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : readers)
        ::close(fd);

    size_t afterKilobytes = ResidentKilobytes(serve.Pid());
    for (int wait = 0; wait < 100 && afterKilobytes >= 32 * 1024; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        afterKilobytes = ResidentKilobytes(serve.Pid());
    }
    std::printf("%s: server resident %zu KB at start, %zu KB at most with %d readers, %zu KB after they closed; "
                "%zu descriptors at start, %zu at most; the readers took %zu bytes\n",
        GetParam().Path.c_str(), startKilobytes, peakKilobytes, Readers, afterKilobytes, startDescriptors, peakDescriptors,
        received);
    EXPECT_GT(received, static_cast<size_t>(Readers) * 4096) << "the readers were not being served";
    if (GetParam().Streamed) {
        EXPECT_GE(peakDescriptors, static_cast<size_t>(Readers)) << "the readers were never all connected at once";
    }
    EXPECT_LT(peakKilobytes, 100u * 1024);
    // One socket a reader and nothing more: no descriptor of the book per stream.
    EXPECT_LE(peakDescriptors, startDescriptors + static_cast<size_t>(Readers));
    EXPECT_LT(afterKilobytes, 32u * 1024);
    // And the server goes on answering.
    EXPECT_EQ(Exchange(port, "GET /index.html HTTP/1.0\r\n\r\n").substr(0, 16), "HTTP/1.1 200 OK\n");
    EXPECT_EQ(serve.Stop(SIGINT), 0);
}

INSTANTIATE_TEST_SUITE_P(Entries, SlowReaders,
    testing::Values(SlowReadCase { "/large.bin", true }, SlowReadCase { "/middle.bin", false }),
    [](const testing::TestParamInfo<SlowReadCase>& param) {
        return param.param.Path.substr(1, param.param.Path.find('.') - 1);
    });

struct StalledCase {
    std::string Path;
    int Readers;
};

void PrintTo(const StalledCase& value, std::ostream* out)
{
    *out << value.Readers << " x " << value.Path;
}

// Readers that ask for an entry and then take nothing more: a page asked for
// meanwhile is answered at once, and the server's memory stays bounded.
class StalledReaders : public ServerResources, public testing::WithParamInterface<StalledCase> { };

TEST_P(StalledReaders, DoNotHoldUpAPageOrTheServersMemory)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "measures resident memory; runs in the plain build";
#endif
    RaiseOwnDescriptorLimit();
    ChildProcess serve({ Quire, "serve", s_book });
    int port = PortFromUrl(serve.ReadLine());
    ASSERT_NE(port, 0);
    std::vector<int> readers;
    ASSERT_NO_FATAL_FAILURE(OpenSlowReaders(port, GetParam().Readers, GetParam().Path, readers));
    // Every reader has been answered as far as its buffers go.
    for (int wait = 0; wait < 100 && OpenDescriptors(serve.Pid()) < readers.size(); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    std::vector<double> answerMilliseconds;
    size_t peakKilobytes = 0;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        std::string answer = Exchange(port, "GET /index.html HTTP/1.0\r\n\r\n");
        answerMilliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(answer.substr(0, 16), "HTTP/1.1 200 OK\n") << answer;
        EXPECT_NE(answer.find("still here"), std::string::npos);
        peakKilobytes = std::max(peakKilobytes, ResidentKilobytes(serve.Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int fd : readers)
        ::close(fd);
    size_t afterKilobytes = ResidentKilobytes(serve.Pid());
    for (int wait = 0; wait < 100 && afterKilobytes >= 32 * 1024; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        afterKilobytes = ResidentKilobytes(serve.Pid());
    }
    double slowest = *std::max_element(answerMilliseconds.begin(), answerMilliseconds.end());
    std::printf("%d stalled readers of %s: a page answered in %.1f ms at most (%.1f %.1f %.1f %.1f %.1f); server resident "
                "%zu KB at most, %zu KB after they closed\n",
        GetParam().Readers, GetParam().Path.c_str(), slowest, answerMilliseconds[0], answerMilliseconds[1],
        answerMilliseconds[2], answerMilliseconds[3], answerMilliseconds[4], peakKilobytes, afterKilobytes);
    // Only catches a page held behind the readers: the figure goes to the benchmark's report.
    EXPECT_LT(slowest, 3000.0);
    EXPECT_LT(peakKilobytes, 100u * 1024);
    EXPECT_LT(afterKilobytes, 32u * 1024);
    EXPECT_EQ(serve.Stop(SIGINT), 0);
}

INSTANTIATE_TEST_SUITE_P(Entries, StalledReaders,
    testing::Values(StalledCase { "/large.bin", 300 }, StalledCase { "/large.bin", 1000 }, StalledCase { "/middle.bin", 1000 }),
    [](const testing::TestParamInfo<StalledCase>& param) {
        return param.param.Path.substr(1, param.param.Path.find('.') - 1) + std::to_string(param.param.Readers);
    });

TEST_F(ServerResources, IdleConnectionsBeyondTheDescriptorLimitMakeRoomForAClient)
{
    constexpr int IdleConnections = 600;
    RaiseOwnDescriptorLimit();
    ChildProcess serve({ "/bin/sh", "-c", "ulimit -n 256 && exec \"$0\" serve \"$1\"", Quire, s_book });
    int port = PortFromUrl(serve.ReadLine());
    ASSERT_NE(port, 0);

    std::vector<int> idle;
    for (int i = 0; i < IdleConnections; ++i) {
        int fd = ConnectIdle(port);
        ASSERT_GE(fd, 0) << "connection " << i;
        idle.push_back(fd);
    }
    std::string answer = Exchange(port, "GET /index.html HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 16), "HTTP/1.1 200 OK\n") << answer;
    EXPECT_NE(answer.find("still here"), std::string::npos);
    EXPECT_LE(OpenDescriptors(serve.Pid()), 256u);
    for (int fd : idle)
        ::close(fd);
    EXPECT_EQ(serve.Stop(SIGINT), 0);
    EXPECT_EQ(serve.ErrorOutput(), "");
}

}
