// `quire serve` on compact books: the original bytes with the same headers,
// parts by Range on the original bytes, a damaged entry failing alone, and
// a book past 2 GiB.

#include "Book.h"
#include "BookWriter.h"
#include "ChildProcess.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <random>

using namespace quire;
using namespace quire::test;

namespace {

const std::string Quire = QUIRE_BIN;


std::string Page(size_t size, unsigned seed)
{
    static const char* Words[] = { "<p class=\"docblock\">", "value", "returns", "</p>\n", "<a href=\"x.html\">", "</a>" };
    std::mt19937 random(seed);
    std::string page;
    while (page.size() < size)
        page += std::string(Words[random() % std::size(Words)]) + " ";
    page.resize(size);
    return page;
}

std::string BodyOf(const std::string& answer)
{
    size_t end = answer.find("\n\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 2);
}

// The same entries as a plain and as a compact book; the compact one's
// /damaged.html has two bytes changed in the middle of its frame.
TEST(ServeCompact, SendsWhatThePlainBookSendsAndADamagedEntryFailsAlone)
{
    TempFolder folder;
    std::string page = Page(30000, 1);
    std::string large = Page(3000000, 2);
    std::string books[2];
    for (BookFormat format : { BookFormat::Plain, BookFormat::Compact }) {
        BookWriter writer(31);
        writer.SetFormat(format);
        writer.SetViewer(std::vector<uint8_t>(64, 0), "test viewer");
        writer.SetOption("StartPage", "/index.html");
        writer.AddEntry(PackEntry { "/index.html", TextBytes(page) });
        // Not the start page's bytes, which a compact book would store once for both.
        writer.AddEntry(PackEntry { "/damaged.html", TextBytes(page + "<p>damaged</p>\n") });
        writer.AddEntry(PackEntry { "/large.txt", TextBytes(large) });
        books[static_cast<int>(format)] = folder.File(format == BookFormat::Plain ? "plain.book" : "compact.book");
        writer.Write(books[static_cast<int>(format)]);
    }
    const std::string& compactPath = books[static_cast<int>(BookFormat::Compact)];
    Book compact = OpenBook(compactPath);
    ASSERT_TRUE(compact.IsCompressed(0) && compact.IsCompressed(1) && compact.IsCompressed(2));
    {
        std::fstream file(compactPath, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(compact.EntryFileOffset(1) + compact.EntryStoredSize(1) / 2);
        file.put('\x11').put('\x22');
    }

    ChildProcess servePlain({ Quire, "serve", books[static_cast<int>(BookFormat::Plain)] });
    ChildProcess serveCompact({ Quire, "serve", compactPath });
    int plainPort = PortOfServedUrl(servePlain.ReadLine());
    int compactPort = PortOfServedUrl(serveCompact.ReadLine());
    ASSERT_NE(plainPort, 0);
    ASSERT_NE(compactPort, 0);
    // Each request asks for the connection to end with its answer, so no
    // read waits for its timeout on a connection kept open.
    auto expectSameAnswer = [&](const std::string& request, const std::string& body) {
        std::string plainAnswer = Exchange(plainPort, request);
        std::string compactAnswer = Exchange(compactPort, request);
        EXPECT_TRUE(compactAnswer == plainAnswer) << request << compactAnswer.substr(0, 300) << "\n" << plainAnswer.substr(0, 300);
        EXPECT_TRUE(BodyOf(compactAnswer) == body) << request;
    };
    expectSameAnswer("GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n", page);
    expectSameAnswer("GET /large.txt HTTP/1.1\r\nConnection: close\r\n\r\n", large);
    struct Part {
        size_t First;
        size_t Last;
    };
    for (Part part : { Part { 0, 99 }, Part { 2100000, 2900000 }, Part { large.size() - 1, large.size() - 1 } }) {
        expectSameAnswer("GET /large.txt HTTP/1.1\r\nConnection: close\r\nRange: bytes=" + std::to_string(part.First) + "-"
                + std::to_string(part.Last) + "\r\n\r\n",
            large.substr(part.First, part.Last - part.First + 1));
    }

    // No OK answer for bytes that are not there: 500 for that path, and the
    // server goes on serving the others.
    std::string failed = Exchange(compactPort, "GET /damaged.html HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(failed.starts_with("HTTP/1.1 500 Internal Server Error\n")) << failed;
    EXPECT_EQ(failed.find(page.substr(0, 100)), std::string::npos) << failed;
    std::string base = "http://127.0.0.1:" + std::to_string(compactPort);
    std::string curled;
    EXPECT_EQ(RunProgram({ "/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", base + "/damaged.html" }, &curled), 0);
    EXPECT_EQ(curled, "500");
    curled.clear();
    EXPECT_EQ(RunProgram({ "/usr/bin/curl", "-s", "-o", "/dev/null", "-o", "/dev/null", "-w", "%{http_code} %{size_download}\n",
                  base + "/damaged.html", base + "/index.html" },
                  &curled),
        0);
    EXPECT_EQ(curled, "500 " + std::to_string(BodyOf(failed).size()) + "\n200 " + std::to_string(page.size()) + "\n");
    expectSameAnswer("GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n", page);
    EXPECT_EQ(serveCompact.Stop(SIGINT), 0);
    EXPECT_EQ(servePlain.Stop(SIGINT), 0);
}

// A 2.5 GiB entry of a kind stored as it is, packed by `quire pack` from a
// sparse file whose last bytes are known, then a small page behind it: the
// entry's size, its last bytes and the page all lie past 2 GiB, and every
// reader counts them in 64 bits (serve by Range and whole, list, cat).
TEST(ServeCompact, ABookPastTwoGibibytesServesItsLastBytes)
{
    constexpr int64_t Size = (int64_t { 5 } << 30) / 2;
    TempFolder folder;
    struct statvfs space { };
    ASSERT_EQ(::statvfs(folder.File("").c_str(), &space), 0);
    uint64_t available = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    // The book itself, and as much again for whatever else the machine writes meanwhile.
    if (available < 2 * (uint64_t { Size } + (100 << 20)))
        GTEST_SKIP() << "needs 5.2 GB free beside " << folder.File("") << " for a 2.5 GiB book; only " << available
                     << " bytes are free";

    std::string source = folder.File("source");
    std::filesystem::create_directory(source);
    std::vector<uint8_t> tail = PatternBytes(4096, 41);
    {
        std::ofstream out(source + "/big.mp4", std::ios::binary);
        out.seekp(Size - static_cast<int64_t>(tail.size()));
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }
    ASSERT_EQ(std::filesystem::file_size(source + "/big.mp4"), static_cast<uintmax_t>(Size));
    std::string page = "<video src=big.mp4></video>";
    std::ofstream(source + "/index.html", std::ios::binary) << page;
    std::ofstream(folder.File("viewer"), std::ios::binary) << std::string(1000, '\0');

    std::string bookPath = folder.File("large.book");
    std::string packed;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunProgram({ Quire, "pack", source, "-o", bookPath, "--viewer", folder.File("viewer"), "--seed", "29" }, &packed), 0)
        << packed;
    std::cout << "packing a 2.5 GiB book took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
    std::filesystem::remove_all(source);
    {
        Book book = OpenBook(bookPath);
        int large = FindEntry(book, "/big.mp4");
        int small = FindEntry(book, "/index.html");
        ASSERT_TRUE(large >= 0 && small > large);
        EXPECT_EQ(book.Sizes[static_cast<size_t>(large)], Size);
        EXPECT_FALSE(book.IsCompressed(static_cast<size_t>(large)));
        EXPECT_GT(book.EntryFileOffset(static_cast<size_t>(small)), int64_t { 5 } << 29);
    }

    std::string listed;
    ASSERT_EQ(RunProgram({ Quire, "list", "--json", bookPath }, &listed), 0);
    EXPECT_NE(listed.find("{\"path\": \"/big.mp4\", \"size\": " + std::to_string(Size) + ","), std::string::npos) << listed;
    // The entry's last bytes through a pipe, as `quire cat` gives them.
    std::string catTail = folder.File("cat-tail");
    ASSERT_EQ(RunProgram({ "/bin/sh", "-c", "\"$0\" cat \"$1\" /big.mp4 | tail -c 4096 > \"$2\"", Quire, bookPath, catTail }), 0);
    std::ifstream catIn(catTail, std::ios::binary);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(catIn), {}) == AsString(tail));

    ChildProcess serve({ Quire, "serve", bookPath });
    int port = PortOfServedUrl(serve.ReadLine());
    ASSERT_NE(port, 0);
    std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string curled;
    EXPECT_EQ(RunProgram({ "/usr/bin/curl", "-s", base + "/index.html" }, &curled), 0);
    EXPECT_EQ(curled, page);
    std::string last = std::to_string(Size - 1);
    std::string first = std::to_string(Size - static_cast<int64_t>(tail.size()));
    std::string headers = folder.File("headers");
    curled.clear();
    EXPECT_EQ(RunProgram({ "/usr/bin/curl", "-s", "-D", headers, "-r", last + "-", base + "/big.mp4" }, &curled), 0);
    EXPECT_EQ(curled, std::string(1, static_cast<char>(tail.back())));
    std::ifstream headersIn(headers, std::ios::binary);
    std::string headerText(std::istreambuf_iterator<char>(headersIn), {});
    EXPECT_EQ(headerText.rfind("HTTP/1.1 206 Partial Content", 0), 0u) << headerText;
    EXPECT_NE(headerText.find("Content-Range: bytes " + last + "-" + last + "/" + std::to_string(Size)), std::string::npos)
        << headerText;
    curled.clear();
    EXPECT_EQ(RunProgram({ "/usr/bin/curl", "-s", "-r", first + "-" + last, base + "/big.mp4" }, &curled), 0);
    EXPECT_TRUE(curled == AsString(tail));
    // The whole entry, streamed: curl counts what arrived against the length promised.
    curled.clear();
    EXPECT_EQ(RunProgram({ "/usr/bin/curl", "-s", "-o", "/dev/null", "-w", "%{http_code} %{size_download}", base + "/big.mp4" },
                  &curled),
        0);
    EXPECT_EQ(curled, "200 " + std::to_string(Size));
    EXPECT_EQ(serve.Stop(SIGINT), 0);
    std::filesystem::remove(bookPath);
}

}
