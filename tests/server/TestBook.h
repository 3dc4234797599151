#pragma once

// Real books for the server tests, written by the real packer core, and the
// small plumbing the socket tests share.

#include "Book.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "TempFolder.h"

namespace quire::test {

struct TestEntry {
    std::string Path;
    std::vector<uint8_t> Bytes;
};

// Writes a book with these entries (the viewer is a few zero bytes) and
// gives back its path. startPage goes into the options.
std::string WriteBook(const std::string& path, const std::vector<TestEntry>& entries,
    const std::string& startPage = "/index.html");

// The packer refuses two entries under one path and capitals in a path, but
// a book may hold them: this rewrites, in the book's file list, one stored
// path into another of the same length.
void RewriteStoredPath(const std::string& bookPath, const std::string& from, const std::string& to);

std::vector<uint8_t> PatternBytes(size_t count, uint32_t seed);
std::vector<uint8_t> TextBytes(const std::string& text);
std::string AsString(const std::vector<uint8_t>& bytes);

// Blocking client sockets on 127.0.0.1. Every socket gets a receive timeout,
// so a server that never answers fails the test instead of hanging it.
int ConnectTo(int port, const char* host = "127.0.0.1");
// The same with a receive buffer of this many bytes, set before connecting so
// that the window the server sees stays small: a slow reader.
int ConnectWithReceiveBuffer(int port, int receiveBytes);
void SendAll(int fd, std::string_view bytes);
// Reads until the server closes; a timeout or reset ends it too.
std::string ReadUntilClosed(int fd);
// Connects, sends the request, reads until the server closes.
std::string Exchange(int port, std::string_view request);
// The port of an address "http://127.0.0.1:PORT/...", as quire serve prints
// it; 0 for any other text.
int PortOfServedUrl(std::string_view url);
// True when the server closed the connection (end of stream or reset).
bool ClosedByServer(int fd);

}
