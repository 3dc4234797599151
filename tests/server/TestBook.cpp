/*
 * Builds small books through BookWriter, patches a path inside a finished one, and gives the
 * socket tests a blocking client. Exchange chains ConnectTo, SendAll and ReadUntilClosed, so an
 * answer ends when the server closes the connection. A refused connection is reported by return
 * value, while a socket that cannot be created or a path that cannot be replaced throws.
 */
#include "TestBook.h"

#include "BookWriter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quire::test {

std::string WriteBook(const std::string& path, const std::vector<TestEntry>& entries, const std::string& startPage)
{
    BookWriter writer(42);
    writer.SetViewer(std::vector<uint8_t>(64, 0), "test viewer");
    writer.SetOption("StartPage", startPage);
    for (const auto& entry : entries)
        writer.AddEntry(PackEntry { entry.Path, entry.Bytes });
    writer.Write(path);
    return path;
}

void RewriteStoredPath(const std::string& bookPath, const std::string& from, const std::string& to)
{
    // The new path is written over the old one in place, so a longer one would overwrite what
    // follows and a shorter one would leave a tail.
    if (from.size() != to.size())
        throw std::invalid_argument("a stored path can only be replaced by one of the same length");
    std::fstream file(bookPath, std::ios::in | std::ios::out | std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The file list holds one path a line; the entries' bytes are scrambled.
    size_t at = bytes.find("\n" + from + "\n", ScanStart);
    // The line end in front keeps "/a.txt" from matching inside "/b/a.txt". The match then begins
    // one byte before the path, which skip steps over; the second search is for a path with no
    // line end before it.
    size_t skip = 1;
    if (at == std::string::npos) {
        at = bytes.find(from + "\n", ScanStart);
        skip = 0;
    }
    if (at == std::string::npos)
        throw std::runtime_error("the path " + from + " is not in the book's file list");
    // Stream buffer iterators set no end-of-file flag on the stream, so it can still seek and
    // write after being read to its end.
    file.seekp(static_cast<std::streamoff>(at + skip));
    file.write(to.data(), static_cast<std::streamsize>(to.size()));
}

// Each byte is the top eight bits of a 32-bit state that wraps on overflow, so a seed gives the
// same bytes each time. Seed 0 starts at state 1, moves to 1015568748 and gives 60 first.
std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(state >> 24);
    }
    return bytes;
}

std::vector<uint8_t> TextBytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string AsString(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

namespace {

int Connect(int port, const char* host, int receiveBytes)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error("cannot create a client socket");
    if (receiveBytes > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
    // The 20 seconds apply to each call, not to a whole exchange: a server that keeps sending a
    // little renews them.
    timeval timeout { 20, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}

int ConnectTo(int port, const char* host)
{
    return Connect(port, host, 0);
}

int ConnectWithReceiveBuffer(int port, int receiveBytes)
{
    return Connect(port, "127.0.0.1", receiveBytes);
}

void SendAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE,
        // which would end the test process. After a partial send the loop goes on with the rest.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
}

std::string ReadUntilClosed(int fd)
{
    std::string received;
    char buffer[65536];
    for (;;) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        received.append(buffer, static_cast<size_t>(got));
    }
    return received;
}

int PortOfServedUrl(std::string_view url)
{
    constexpr std::string_view Prefix = "http://127.0.0.1:";
    if (!url.starts_with(Prefix))
        return 0;
    size_t end = url.find('/', Prefix.size());
    std::string_view digits = url.substr(Prefix.size(), end == std::string_view::npos ? std::string_view::npos : end - Prefix.size());
    if (end == std::string_view::npos || digits.empty() || digits.size() > 5)
        return 0;
    // At most five digits get here, so the value stays within 99999 and cannot overflow.
    int port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return 0;
        port = port * 10 + (c - '0');
    }
    return port;
}

std::string Exchange(int port, std::string_view request)
{
    int fd = ConnectTo(port);
    if (fd < 0)
        return "(connection refused)";
    SendAll(fd, request);
    std::string answer = ReadUntilClosed(fd);
    ::close(fd);
    return answer;
}

bool ClosedByServer(int fd)
{
    char byte;
    ssize_t got = ::recv(fd, &byte, 1, 0);
    // A receive timeout sets another errno and gives false. So does a byte that arrives, which is
    // consumed here.
    return got == 0 || (got < 0 && (errno == ECONNRESET || errno == EPIPE));
}

}
