// Prepares what the page server benchmark needs, in a folder given on the
// command line:
//   small.book   five entries, one of them the 10 KB page /index.html
//   www/         the same five files as plain files, for nginx
//   many.book    50,000 entries /p/0.html .. /p/49999.html; the last is the 10 KB page
//   huge.book    one 500 MB entry /video.avi (also www/video.avi)
// `server_bench_tool memcpy` prints this machine's memory-copy speed instead.
// `server_bench_tool stalled PORT READERS LARGE PAGE` opens READERS
// connections with 4 KB receive buffers that ask for LARGE and then take
// nothing, and prints how long PAGE takes meanwhile (median and slowest of 20).

#include "BookWriter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

using namespace quire;

namespace {

// Lowercase letters that look random but are the same for the same seed, so repeated runs prepare
// the same content. The state wraps at 32 bits, and the letter comes from its top byte, as the low
// bits of such a generator repeat after short cycles. With seed 1 the first state is 1015568748,
// its top byte 60, and 60 % 26 = 8 gives 'i'.
std::vector<uint8_t> Pattern(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>('a' + (state >> 24) % 26);
    }
    return bytes;
}

std::vector<uint8_t> TenKilobytePage()
{
    std::string head = "<!DOCTYPE html><html><body><p>";
    std::string tail = "</p></body></html>\n";
    std::vector<uint8_t> page(head.begin(), head.end());
    // The filler takes what the markup leaves: 10240 - 30 - 19 = 10191 bytes, which makes the page
    // exactly 10240. Being letters only, it cannot hold a tag that would end the paragraph early.
    auto filler = Pattern(10240 - head.size() - tail.size(), 1);
    page.insert(page.end(), filler.begin(), filler.end());
    page.insert(page.end(), tail.begin(), tail.end());
    return page;
}

BookWriter NewWriter()
{
    BookWriter writer(7);
    writer.SetViewer(std::vector<uint8_t>(4096, 0), "benchmark viewer");
    writer.SetOption("StartPage", "/index.html");
    return writer;
}

void WriteSmall(const std::filesystem::path& folder)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files = {
        { "/index.html", TenKilobytePage() },
        { "/style.css", Pattern(2000, 2) },
        { "/script.js", Pattern(3000, 3) },
        { "/picture.gif", Pattern(20000, 4) },
        { "/about.html", Pattern(5000, 5) },
    };
    BookWriter writer = NewWriter();
    // Creates the target folder too if it is missing. WriteHuge puts its video into www without
    // creating it, so this function has to run first.
    std::filesystem::create_directories(folder / "www");
    for (const auto& [path, bytes] : files) {
        writer.AddEntry(PackEntry { path, bytes });
        // The leading slash must go: joining a path that starts with one would discard the folder
        // and write to the root of the file system.
        std::ofstream(folder / "www" / path.substr(1), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    writer.Write(folder / "small.book");
}

void WriteMany(const std::filesystem::path& folder)
{
    BookWriter writer = NewWriter();
    auto small = Pattern(100, 6);
    // 49,999 small entries, numbered 0 to 49998, and the 10 KB page as number 49999 make 50,000.
    for (int i = 0; i < 49999; ++i)
        writer.AddEntry(PackEntry { "/p/" + std::to_string(i) + ".html", small });
    writer.AddEntry(PackEntry { "/p/49999.html", TenKilobytePage() });
    writer.Write(folder / "many.book");
}

// The same 500 MB go into www/ too, so nginx can show what the loopback
// connection and curl take at most on this machine.
void WriteHuge(const std::filesystem::path& folder)
{
    auto video = Pattern(500u * 1000u * 1000u, 8);
    // The plain file is written before the bytes are moved into the book's entry below; after that
    // move the vector can no longer be relied on to hold them.
    std::ofstream(folder / "www" / "video.avi", std::ios::binary)
        .write(reinterpret_cast<const char*>(video.data()), static_cast<std::streamsize>(video.size()));
    BookWriter writer = NewWriter();
    writer.AddEntry(PackEntry { "/index.html", TenKilobytePage() });
    writer.AddEntry(PackEntry { "/video.avi", std::move(video) });
    writer.Write(folder / "huge.book");
}

void PrintMemcpySpeed()
{
    constexpr size_t Size = 64u << 20;
    std::vector<uint8_t> from(Size, 1);
    std::vector<uint8_t> to(Size, 0);
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 8; ++i) {
            // Touching the source before each copy keeps the eight copies from being plain repeats
            // that a compiler could merge into one.
            from[static_cast<size_t>(i)] = static_cast<uint8_t>(round + i);
            std::memcpy(to.data(), from.data(), Size);
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        // The highest speed of five rounds is the least disturbed one. A round copies 8 x 64 MiB =
        // 536,870,912 bytes, so one that takes 0.05 s prints 10737, in millions of bytes per
        // second.
        best = std::max(best, 8.0 * Size / took.count());
    }
    std::cout << static_cast<long>(best / 1e6) << "\n";
}

// Connects to the loopback address and returns a descriptor that the caller must close, or -1. A
// receiveBuffer of 0 keeps the system's default size.
int Connect(int port, int receiveBuffer)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Set before connect, because the receive window offered to the server is negotiated while the
    // connection is being made.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    // A recv that gets nothing for ten seconds fails instead of hanging, which ends the reading
    // loop in TimePage.
    timeval timeout { 10, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The answer is read until the server closes.
bool SendRequest(int fd, int port, const std::string& path)
{
    // "Connection: close" asks the server to close after answering, and that close is how TimePage
    // knows the answer has ended, without parsing a length.
    std::string request
        = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a send on a connection the server has closed into an error result;
    // otherwise SIGPIPE would end the whole tool. A partly sent request counts as failed.
    return ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
}

// Milliseconds from connecting to the end of the answer, or -1.
double TimePage(int port, const std::string& path)
{
    auto start = std::chrono::steady_clock::now();
    int fd = Connect(port, 0);
    if (fd < 0 || !SendRequest(fd, port, path))
        return -1;
    char buffer[65536];
    size_t total = 0;
    for (ssize_t got; (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        total += static_cast<size_t>(got);
    ::close(fd);
    // A connection that closed without a single byte is no answer, and its short time would
    // flatter the figures.
    if (total == 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

int TimePageBesideStalledReaders(int port, int readers, const std::string& large, const std::string& page)
{
    rlimit limit {};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    // Each stalled reader holds a descriptor for the whole run, so the soft limit is raised to the
    // hard one, which a process may do without privileges.
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> stalled;
    for (int i = 0; i < readers; ++i) {
        // The small buffer fills soon and nothing here ever reads from it, so the server is left
        // with a large answer it cannot finish sending.
        int fd = Connect(port, 4096);
        if (fd < 0 || !SendRequest(fd, port, large)) {
            std::cerr << "server_bench_tool: reader " << i << " could not connect\n";
            return 1;
        }
        stalled.push_back(fd);
    }
    // Gives the server time to take up the requests and fill the readers' buffers, so that the
    // first timed page already meets stalled connections.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
        double took = TimePage(port, page);
        if (took < 0) {
            std::cerr << "server_bench_tool: " << page << " got no answer\n";
            return 1;
        }
        times.push_back(took);
    }
    // Closed only after the last timing, since a reader that left earlier would no longer hold up
    // its answer.
    for (int fd : stalled)
        ::close(fd);
    std::sort(times.begin(), times.end());
    // With 20 sorted times the middle falls between indexes 9 and 10, so the median is their mean;
    // the last one is the slowest.
    std::printf("%.1f %.1f\n", (times[9] + times[10]) / 2, times.back());
    return 0;
}

}

int main(int argc, char** argv)
{
    // The modes are told apart by argument count and first word together, so a lone "memcpy" is
    // taken as the mode and not as a folder of that name.
    if (argc == 6 && std::string(argv[1]) == "stalled")
        return TimePageBesideStalledReaders(std::atoi(argv[2]), std::atoi(argv[3]), argv[4], argv[5]);
    if (argc == 2 && std::string(argv[1]) == "memcpy") {
        PrintMemcpySpeed();
        return 0;
    }
    if (argc != 2) {
        std::cerr << "usage: server_bench_tool FOLDER | memcpy | stalled PORT READERS LARGE PAGE\n";
        return 2;
    }
    try {
        std::filesystem::path folder = argv[1];
        WriteSmall(folder);
        WriteMany(folder);
        WriteHuge(folder);
    } catch (const std::exception& error) {
        // A failure while writing the books ends as one message and exit code 1, so a calling
        // script can stop; files already written stay in the folder.
        std::cerr << "server_bench_tool: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
