// `quire serve SOURCE_DIR`: a folder answers exactly as the book packed
// from it, request for request and byte for byte.

#include "ChildProcess.h"
#include "TestBook.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace quire::test;

namespace {

const std::string Quire = QUIRE_BIN;


std::string WithoutPort(const std::string& url)
{
    size_t colon = url.find(':', url.find("//") + 2);
    size_t slash = url.find('/', colon);
    if (colon == std::string::npos || slash == std::string::npos)
        return url;
    return url.substr(0, colon) + ":PORT" + url.substr(slash);
}

// Missing parent folders are created first, and an existing file is replaced, which the edit of
// book.css relies on. The unnamed stream closes at the end of its statement, so the bytes are in
// the file before the next step looks at it.
void Write(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The same size gives the same bytes each time: index 1 gives 7919 >> 3 = 989, kept as its low
// byte 221. Only the low 11 bits of the product reach the byte, so the sequence repeats every 2048
// bytes.
std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7919) >> 3);
    return bytes;
}

TEST(ServeFolder, AnswersByteForByteWhatItsBookAnswers)
{
    TempFolder source;
    // The viewer and the packed book stay outside the source folder, so neither becomes an entry
    // of what is compared.
    TempFolder output;
    Write(source.File("start.html"), "<html><head><title>Start</title></head><body>start</body></html>");
    Write(source.File("Chapters/One.HTML"), "<p>one</p>");
    Write(source.File("new folder/page one.html"), "<p>blank in the name</p>");
    Write(source.File("styles/book.css"), "body { color: #333 }");
    Write(source.File("media/film.avi"), Pattern(1500001));
    Write(source.File("media/exact.mp3"), Pattern(1500000));
    Write(source.File("empty.txt"), "");
    Write(source.File(".git/config"), "[core]");
    Write(source.File("notes~"), "backup");
    Write(source.File(".quireignore"), "*.psd\n");
    Write(source.File("art/cover.psd"), "psd");
    Write(source.File("quire.ini"), "[book]\nstart-page = /start.html\n");
    std::filesystem::create_symlink("../start.html", source.File("Chapters/alias.html"));
    std::string viewer = output.File("viewer");
    Write(viewer, std::string(1000, '\0'));
    std::string book = output.File("folder.book");
    std::string packed;
    ASSERT_EQ(RunProgram({ Quire, "pack", source.Path(), "-o", book, "--viewer", viewer }, &packed), 0) << packed;

    ChildProcess fromBook({ Quire, "serve", book });
    ChildProcess fromFolder({ Quire, "serve", source.Path() });
    std::string bookUrl = fromBook.ReadLine();
    std::string folderUrl = fromFolder.ReadLine();
    int bookPort = PortOfServedUrl(bookUrl);
    int folderPort = PortOfServedUrl(folderUrl);
    // Port 0 means the line read was not an address; the test stops here rather than send requests
    // to it.
    ASSERT_NE(bookPort, 0) << bookUrl;
    ASSERT_NE(folderPort, 0) << folderUrl << fromFolder.ErrorOutput();
    EXPECT_EQ(WithoutPort(folderUrl), WithoutPort(bookUrl));
    EXPECT_EQ(WithoutPort(folderUrl), "http://127.0.0.1:PORT/start.html");

    // The ranges meet different ends of the entries: bytes=1000000- leaves 500001 of the 1500001
    // bytes in film.avi, bytes=-100 asks for the last 100 of exact.mp3, and bytes=500-600 starts
    // beyond the 20 bytes of book.css.
    const std::string requests[] = {
        "GET /start.html HTTP/1.0\r\nAccept: */*\r\n\r\n",
        "GET /START.html HTTP/1.0\r\n\r\n",
        "GET /chapters/one.html HTTP/1.0\r\n\r\n",
        "GET /Chapters/One.HTML HTTP/1.0\r\n\r\n",
        "GET /chapters/alias.html HTTP/1.0\r\n\r\n",
        "GET /new%20folder/page%20one.html HTTP/1.0\r\n\r\n",
        "GET /new folder/page one.html HTTP/1.0\r\n\r\n",
        "GET /styles/book.css HTTP/1.0\r\n\r\n",
        "GET /styles/book.css?v=2 HTTP/1.0\r\n\r\n",
        "GET /st%41rt.html HTTP/1.0\r\n\r\n",
        "GET /media/film.avi HTTP/1.0\r\n\r\n",
        "GET /media/exact.mp3 HTTP/1.0\r\n\r\n",
        "GET /empty.txt HTTP/1.0\r\n\r\n",
        "GET /.git/config HTTP/1.0\r\n\r\n",
        "GET /notes~ HTTP/1.0\r\n\r\n",
        "GET /art/cover.psd HTTP/1.0\r\n\r\n",
        "GET /quire.ini HTTP/1.0\r\n\r\n",
        "GET /.quireignore HTTP/1.0\r\n\r\n",
        "GET /missing.html HTTP/1.0\r\n\r\n",
        "GET /\r\n\r\n",
        "GET /x\n\n",
        "POST /start.html HTTP/1.0\r\n\r\n",
        "GET /start.html HTTP/1.0\r\nRange: bytes=6-20\r\n\r\n",
        "GET /media/film.avi HTTP/1.0\r\nRange: bytes=1000000-\r\n\r\n",
        "GET /media/exact.mp3 HTTP/1.0\r\nRange: bytes=-100\r\n\r\n",
        "GET /empty.txt HTTP/1.0\r\nRange: bytes=0-\r\n\r\n",
        "GET /styles/book.css HTTP/1.0\r\nRange: bytes=500-600\r\n\r\n",
    };
    size_t found = 0;
    for (const auto& request : requests) {
        std::string expected = Exchange(bookPort, request);
        std::string answer = Exchange(folderPort, request);
        EXPECT_EQ(answer.size(), expected.size()) << request;
        // The whole answer counts, headers included. Comparing inside EXPECT_TRUE and printing 200
        // characters of each keeps a mismatch in a 1.5 MB film from filling the log.
        EXPECT_TRUE(answer == expected) << request << "\nbook:   " << expected.substr(0, 200) << "\nfolder: " << answer.substr(0, 200);
        // Counts the book's answers with status 200 or 206. Without this total, two servers that
        // failed alike on every request would pass.
        found += expected.rfind("HTTP/1.1 200", 0) == 0 || expected.rfind("HTTP/1.1 206", 0) == 0;
    }
    EXPECT_EQ(found, 15u) << "the requests reach found entries, missing ones and parts";

    // An edited page shows at the next request, as a freshly packed book would show it.
    Write(source.File("styles/book.css"), "body { color: #000; background: #fff }");
    std::string edited = Exchange(folderPort, "GET /styles/book.css HTTP/1.0\r\n\r\n");
    // The new text is 38 bytes long against 20 before, so a length kept from the earlier requests
    // would show here.
    EXPECT_NE(edited.find("Content-Length: 38"), std::string::npos) << edited;
    EXPECT_NE(edited.find("background: #fff"), std::string::npos) << edited;

    EXPECT_EQ(fromBook.Stop(SIGINT), 0);
    EXPECT_EQ(fromFolder.Stop(SIGINT), 0);
}

TEST(ServeFolder, AFolderThePackerRefusesIsRefused)
{
    TempFolder source;
    Write(source.File("index.html"), "x");
    std::filesystem::create_symlink("/etc/hostname", source.File("hostname"));
    ChildProcess serve({ Quire, "serve", source.Path() });
    EXPECT_EQ(serve.ReadLine(), "");
    EXPECT_EQ(serve.Wait(), 1);
    EXPECT_NE(serve.ErrorOutput().find("the link " + source.File("hostname") + " leads outside the source folder"),
        std::string::npos)
        << serve.ErrorOutput();
}

// The desktop's browser, as GIO finds it: here a recorder set up as the
// default handler of http addresses.
TEST(ServeFolder, OpenHandsTheStartPageToTheDesktopsBrowser)
{
    TempFolder source;
    TempFolder desktop;
    Write(source.File("index.html"), "<p>start</p>");
    std::string opened = desktop.File("opened");
    std::string recorder = desktop.File("recorder.sh");
    // The address goes into a .part file that is then renamed, so the waiting loop below does not
    // find a half-written file. printf '%s' adds no line end, which would break the exact
    // comparison.
    Write(recorder, "#!/bin/sh\nprintf '%s' \"$1\" > " + opened + ".part && mv " + opened + ".part " + opened + "\n");
    ::chmod(recorder.c_str(), 0755);
    Write(desktop.File("data/applications/recorder.desktop"),
        "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + recorder
            + " %u\nMimeType=x-scheme-handler/http;\nNoDisplay=true\n");
    Write(desktop.File("config/mimeapps.list"), "[Default Applications]\nx-scheme-handler/http=recorder.desktop\n");

    // env sets the variables for the server alone, not for the test's own process. XDG_DATA_DIRS
    // names a folder that is never created, which keeps the system's installed handlers out of the
    // choice.
    ChildProcess serve({ "/usr/bin/env", "XDG_DATA_HOME=" + desktop.File("data"), "XDG_CONFIG_HOME=" + desktop.File("config"),
        "XDG_DATA_DIRS=" + desktop.File("none"), Quire, "serve", "--open", source.Path() });
    std::string url = serve.ReadLine();
    ASSERT_NE(PortOfServedUrl(url), 0) << url;
    // At most 200 waits of 50 ms, so 10 seconds. If the file never comes, the read below gives an
    // empty string and the comparison with url fails.
    for (int wait = 0; wait < 200 && !std::filesystem::exists(opened); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(opened);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, url);
    EXPECT_EQ(serve.Stop(SIGINT), 0) << serve.ErrorOutput();
}

}
