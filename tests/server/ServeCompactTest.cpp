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
        writer.AddEntry(PackEntry { "/damaged.html", TextBytes(page) });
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

// Two 1.2 GB entries of a kind stored as it is, from sparse files, then a
// small page: its bytes and the second entry's last bytes lie past 2 GiB.
TEST(ServeCompact, ABookPastTwoGibibytesServesItsLastBytes)
{
    constexpr int64_t Size = 1200000000;
    TempFolder folder;
    struct statvfs space { };
    ASSERT_EQ(::statvfs(folder.File("").c_str(), &space), 0);
    uint64_t available = static_cast<uint64_t>(space.f_bavail) * space.f_frsize;
    if (available < 3 * uint64_t { Size })
        GTEST_SKIP() << "needs 3.6 GB free beside " << folder.File("") << " for a book past 2 GiB; " << available
                     << " bytes are free";

    std::vector<uint8_t> tail = PatternBytes(4096, 41);
    std::string source = folder.File("film.webm");
    {
        std::ofstream out(source, std::ios::binary);
        out.seekp(Size - static_cast<int64_t>(tail.size()));
        out.write(reinterpret_cast<const char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
    }
    std::string page = "<video src=second.webm></video>";
    BookWriter writer(29);
    writer.SetFormat(BookFormat::Compact);
    writer.SetViewer(std::vector<uint8_t>(64, 0), "test viewer");
    writer.SetOption("StartPage", "/index.html");
    writer.AddEntry(PackEntry { "/first.webm", source });
    writer.AddEntry(PackEntry { "/second.webm", source });
    writer.AddEntry(PackEntry { "/index.html", TextBytes(page) });
    std::string bookPath = folder.File("large.book");
    auto start = std::chrono::steady_clock::now();
    writer.Write(bookPath);
    std::cout << "packing a 2.4 GB book took "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()
              << " ms\n";
    std::filesystem::remove(source);
    Book book = OpenBook(bookPath);
    ASSERT_GT(book.EntryFileOffset(2), int64_t { 2 } << 30);

    ChildProcess serve({ Quire, "serve", bookPath });
    int port = PortOfServedUrl(serve.ReadLine());
    ASSERT_NE(port, 0);
    std::string answer = Exchange(port, "GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\n", 0), 0u) << answer;
    EXPECT_EQ(BodyOf(answer), page);
    std::string last = std::to_string(Size - 1);
    answer = Exchange(port, "GET /second.webm HTTP/1.1\r\nConnection: close\r\nRange: bytes=" + last + "-\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 206 Partial Content\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-Range: bytes " + last + "-" + last + "/" + std::to_string(Size) + "\n"), std::string::npos)
        << answer;
    EXPECT_EQ(BodyOf(answer), std::string(1, static_cast<char>(tail.back())));
    EXPECT_EQ(serve.Stop(SIGINT), 0);
    std::filesystem::remove(bookPath);
}

}
