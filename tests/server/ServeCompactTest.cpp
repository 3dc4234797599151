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
#include <regex>

using namespace quire;
using namespace quire::test;

namespace {

const std::string Quire = QUIRE_BIN;

int PortOf(const std::string& url)
{
    std::smatch match;
    static const std::regex UrlForm("^http://127\\.0\\.0\\.1:([0-9]{5})/.*$");
    return std::regex_match(url, match, UrlForm) ? std::stoi(match[1]) : 0;
}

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

std::string OkHeaders(const std::string& type, size_t size, bool large)
{
    return "HTTP/1.1 200 OK\nExpires: -1\nPragma: no-cache\n" + (type.empty() ? "" : "Content-type: " + type + "\n")
        + "Content-Length: " + std::to_string(size) + "\nConnection: " + (large ? "Keep-Alive" : "Close") + "\n\n";
}

TEST(ServeCompact, OriginalBytesWholeAndByRangeAndADamagedEntryFailsAlone)
{
    TempFolder folder;
    std::string page = Page(30000, 1);
    std::string large = Page(5000000, 2);
    BookWriter writer(31);
    writer.SetFormat(BookFormat::Compact);
    writer.SetViewer(std::vector<uint8_t>(64, 0), "test viewer");
    writer.SetOption("StartPage", "/index.html");
    writer.AddEntry(PackEntry { "/index.html", TextBytes(page) });
    writer.AddEntry(PackEntry { "/damaged.html", TextBytes(page) });
    writer.AddEntry(PackEntry { "/large.txt", TextBytes(large) });
    std::string bookPath = folder.File("compact.book");
    writer.Write(bookPath);
    Book book = OpenBook(bookPath);
    ASSERT_TRUE(book.IsCompressed(1) && book.IsCompressed(2));
    {
        std::fstream file(bookPath, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(book.EntryFileOffset(1) + book.EntryStoredSize(1) / 2);
        file.put('\x11').put('\x22');
    }

    ChildProcess serve({ Quire, "serve", bookPath });
    int port = PortOf(serve.ReadLine());
    ASSERT_NE(port, 0);
    EXPECT_TRUE(Exchange(port, "GET /index.html HTTP/1.1\r\n\r\n") == OkHeaders("text/html", page.size(), false) + page);
    EXPECT_EQ(Exchange(port, "GET /damaged.html HTTP/1.1\r\n\r\n"), "") << "no OK answer for bytes that are not there";
    EXPECT_TRUE(Exchange(port, "GET /large.txt HTTP/1.1\r\n\r\n") == OkHeaders("text/plain", large.size(), true) + large);
    struct Part {
        size_t First;
        size_t Last;
    };
    for (Part part : { Part { 0, 99 }, Part { 2500000, 3700000 }, Part { large.size() - 1, large.size() - 1 } }) {
        std::string answer = Exchange(port, "GET /large.txt HTTP/1.1\r\nRange: bytes=" + std::to_string(part.First) + "-"
                + std::to_string(part.Last) + "\r\n\r\n");
        std::string range = std::to_string(part.First) + "-" + std::to_string(part.Last) + "/" + std::to_string(large.size());
        size_t body = answer.find("\n\n");
        ASSERT_NE(body, std::string::npos) << answer;
        EXPECT_NE(answer.find("HTTP/1.1 206 Partial Content\n"), std::string::npos) << answer.substr(0, body);
        EXPECT_NE(answer.find("Content-Range: bytes " + range + "\n"), std::string::npos) << answer.substr(0, body);
        EXPECT_TRUE(answer.substr(body + 2) == large.substr(part.First, part.Last - part.First + 1)) << range;
    }
    EXPECT_TRUE(Exchange(port, "GET /index.html HTTP/1.1\r\n\r\n") == OkHeaders("text/html", page.size(), false) + page)
        << "still serving after the damaged entry";
    EXPECT_EQ(serve.Stop(SIGINT), 0);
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
    int port = PortOf(serve.ReadLine());
    ASSERT_NE(port, 0);
    EXPECT_EQ(Exchange(port, "GET /index.html HTTP/1.1\r\n\r\n"), OkHeaders("text/html", page.size(), false) + page);
    std::string last = std::to_string(Size - 1);
    EXPECT_EQ(Exchange(port, "GET /second.webm HTTP/1.1\r\nRange: bytes=" + last + "-\r\n\r\n"),
        "HTTP/1.1 206 Partial Content\nExpires: -1\nPragma: no-cache\nContent-type: video/webm\nContent-Range: bytes " + last
            + "-" + last + "/" + std::to_string(Size) + "\nContent-Length: 1\nConnection: Keep-Alive\n\n"
            + std::string(1, static_cast<char>(tail.back())));
    EXPECT_EQ(serve.Stop(SIGINT), 0);
    std::filesystem::remove(bookPath);
}

}
