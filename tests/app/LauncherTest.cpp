// Compact books made by the real `quire pack` begin with the launcher, which
// carries the viewer compressed: the book still names its type in its first
// 4 KB, needs no library a desktop lacks, reaches the viewer when started,
// and says what is wrong when the viewer it carries is damaged.

#include "ChildProcess.h"
#include "TestBooks.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<char>;

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ::chmod(path.c_str(), 0755);
}

struct Result {
    int Status = -1;
    std::string Output;
    std::string Errors;
};

Result RunCommand(const std::vector<std::string>& argv)
{
    Result result;
    result.Status = quire::test::RunProgram(argv, &result.Output, &result.Errors);
    return result;
}

class LauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!quire::testing::ViewerFrontsBooks())
            GTEST_SKIP() << "the viewer of this build is too large to front a book";
    }

    // The sample book packed by the real packer, once for all tests.
    static const std::string& CompactBook()
    {
        static const std::string book = Pack("compact");
        return book;
    }
    static std::string Pack(const std::string& format)
    {
        std::string book = quire::testing::TestFolder() + "/sample-" + format;
        Result packed = RunCommand({ QUIRE_PACK_PATH, "pack", QUIRE_SAMPLE_BOOK, "-o", book, "--force", "--seed", "7",
            "--viewer", QUIRE_VIEWER_PATH, "--format", format });
        EXPECT_EQ(packed.Status, 0) << packed.Errors;
        return book;
    }
    static size_t LauncherSize() { return ReadAll(QUIRE_LAUNCHER_PATH).size(); }
};

TEST_F(LauncherTest, TheBookBeginsWithTheLauncherWhoseNoteNamesTheTypeInTheFirstFourKilobytes)
{
    Bytes launcher = ReadAll(QUIRE_LAUNCHER_PATH);
    Bytes book = ReadAll(CompactBook());
    ASSERT_GT(launcher.size(), 0u);
    ASSERT_GT(book.size(), launcher.size());
    EXPECT_TRUE(std::equal(launcher.begin(), launcher.end(), book.begin()));
    std::string type = "application/x-quire-book";
    auto note = std::search(book.begin(), book.begin() + 4096, type.begin(), type.end());
    EXPECT_NE(note, book.begin() + 4096) << "the type's name is not in the book's first 4096 bytes";
    EXPECT_EQ(std::string(book.begin(), book.begin() + 4), "\177ELF");

    // The whole front, launcher and compressed viewer, lies before the
    // archive window, which starts at the first even offset after it.
    EXPECT_LT(launcher.size(), 64u * 1024u);
    std::string magic = "QuireVw2";
    EXPECT_EQ(std::string(book.begin() + static_cast<std::ptrdiff_t>(launcher.size()),
                  book.begin() + static_cast<std::ptrdiff_t>(launcher.size() + magic.size())),
        magic);
    size_t stored = 0;
    for (int i = 7; i >= 0; --i)
        stored = (stored << 8) | static_cast<unsigned char>(book[launcher.size() + 8 + static_cast<size_t>(i)]);
    size_t frontEnd = launcher.size() + 24 + stored;
    Result listed = RunCommand({ QUIRE_PACK_PATH, "list", CompactBook() });
    ASSERT_EQ(listed.Status, 0) << listed.Errors;
    EXPECT_NE(listed.Output.find("the archive window, which starts at " + std::to_string(frontEnd + frontEnd % 2) + ")"),
        std::string::npos)
        << listed.Output;
    Bytes plain = ReadAll(Pack("plain"));
    Bytes viewer = ReadAll(QUIRE_VIEWER_PATH);
    EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), plain.begin())) << "a plain book begins with the viewer itself";
}

// The libraries the book's front loads: the C library and liblzma, both on
// every desktop the viewer runs on, under the same names on Debian 12 and 13.
TEST_F(LauncherTest, TheLauncherNeedsOnlyTheCLibraryAndLiblzma)
{
    for (const std::string& program : { std::string(QUIRE_LAUNCHER_PATH), CompactBook() }) {
        Result dynamic = RunCommand({ "readelf", "-d", program });
        ASSERT_EQ(dynamic.Status, 0) << dynamic.Errors;
        std::set<std::string> needed;
        std::istringstream lines(dynamic.Output);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("(NEEDED)") != std::string::npos)
                needed.insert(line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1));
        }
        EXPECT_EQ(needed, (std::set<std::string> { "libc.so.6", "liblzma.so.5" })) << program;
    }
}

// Without a display the viewer ends at once with its own message: the book
// reached it. Arguments go to the viewer as they are.
TEST_F(LauncherTest, StartedTheBookRunsTheViewerWithItsOwnArgumentsOrItself)
{
    Result alone = RunCommand({ "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", CompactBook() });
    EXPECT_EQ(alone.Status, 1);
    EXPECT_NE(alone.Errors.find("quire-viewer: cannot open the display"), std::string::npos) << alone.Errors;

    Result twoFiles = RunCommand({ "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", CompactBook(), "one", "two" });
    EXPECT_EQ(twoFiles.Status, 2);
    EXPECT_NE(twoFiles.Errors.find("give one book to open, not 2 files"), std::string::npos) << twoFiles.Errors;
}

TEST_F(LauncherTest, ADamagedOrCutViewerIsNamedWithTheBookAndEndsWithStatusOne)
{
    Bytes good = ReadAll(CompactBook());
    size_t frame = LauncherSize() + 24;
    struct Case {
        const char* Name;
        std::function<void(Bytes&)> Damage;
        const char* Says;
    } cases[] = {
        { "a byte of the compressed viewer flipped", [&](Bytes& b) { b[frame + 150000] ^= 0x5a; }, "is damaged" },
        { "the stream's last byte flipped", [&](Bytes& b) {
              size_t stored = 0;
              for (int i = 7; i >= 0; --i)
                  stored = (stored << 8) | static_cast<unsigned char>(b[frame - 16 + static_cast<size_t>(i)]);
              b[frame + stored - 1] ^= 0x01;
          },
            "is damaged" },
        { "the stream's own magic changed", [&](Bytes& b) { b[frame] ^= 0x01; }, "no xz stream" },
        { "the header's magic changed", [&](Bytes& b) { b[frame - 24] = 'X'; }, "no viewer header follows" },
        { "a viewer size past every limit", [&](Bytes& b) { b[frame - 2] = 0x10; }, "impossible size" },
        { "cut inside the compressed viewer", [&](Bytes& b) { b.resize(frame + 20000); }, "ends inside the compressed viewer" },
        { "cut inside the header", [&](Bytes& b) { b.resize(frame - 10); }, "ends before the viewer's header" },
    };
    for (const auto& c : cases) {
        Bytes damaged = good;
        c.Damage(damaged);
        std::string path = quire::testing::TestFolder() + "/damaged-book";
        WriteAll(path, damaged);
        Result run = RunCommand({ "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", path });
        EXPECT_EQ(run.Status, 1) << c.Name << ": " << run.Errors;
        EXPECT_NE(run.Errors.find("cannot start the book " + path + ": "), std::string::npos) << c.Name << ": " << run.Errors;
        EXPECT_NE(run.Errors.find(c.Says), std::string::npos) << c.Name << ": " << run.Errors;
        EXPECT_EQ(run.Errors.find("quire-viewer:"), std::string::npos) << c.Name << ": a damaged viewer ran";
    }
}

// Where the system lets no memory file run (vm.memfd_noexec = 2, set in a
// PID namespace of the test's own), the viewer runs from an unlinked private
// file; where no folder lets it run either, the book says so.
TEST_F(LauncherTest, WhereMemoryMayNotRunTheViewerRunsFromAPrivateFileOrTheBookSaysWhy)
{
    if (RunCommand({ "unshare", "-pfm", "--mount-proc", "sh", "-c", "echo 2 > /proc/sys/vm/memfd_noexec" }).Status != 0)
        GTEST_SKIP() << "cannot make a PID namespace with vm.memfd_noexec = 2 here (needs root and a kernel from 6.3)";
    std::string book = CompactBook();
    Result fromFile = RunCommand({ "unshare", "-pfm", "--mount-proc", "sh", "-c",
        "echo 2 > /proc/sys/vm/memfd_noexec && exec env -u DISPLAY -u WAYLAND_DISPLAY \"$0\"", book });
    EXPECT_EQ(fromFile.Status, 1);
    EXPECT_NE(fromFile.Errors.find("quire-viewer: cannot open the display"), std::string::npos) << fromFile.Errors;

    // A copy outside /tmp, which a folder that runs nothing covers in the
    // namespace; the build may well lie below /tmp.
    char folder[] = "/var/tmp/quire-launcher-test-XXXXXX";
    if (!::mkdtemp(folder))
        GTEST_SKIP() << "no folder of its own in /var/tmp to put the book in";
    std::string outsideFolder = folder;
    if (std::filesystem::canonical(outsideFolder).string().starts_with("/tmp/")) {
        std::filesystem::remove_all(outsideFolder);
        GTEST_SKIP() << "/var/tmp lies in /tmp here, which the namespace covers";
    }
    std::string outside = outsideFolder + "/book";
    WriteAll(outside, ReadAll(book));
    book = outside;
    Result nowhere = RunCommand({ "unshare", "-pfm", "--mount-proc", "sh", "-c",
        "echo 2 > /proc/sys/vm/memfd_noexec && mount -t tmpfs -o noexec tmpfs /tmp"
        " && exec env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR \"$0\"",
        book });
    std::filesystem::remove_all(outsideFolder);
    EXPECT_EQ(nowhere.Status, 1);
    EXPECT_NE(nowhere.Errors.find("cannot start the book " + book + ": the system does not let it run its viewer"),
        std::string::npos)
        << nowhere.Errors;
    EXPECT_NE(nowhere.Errors.find("in /tmp: "), std::string::npos) << nowhere.Errors;
}

}
