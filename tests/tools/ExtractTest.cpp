// `quire extract` and `quire cat` on books the packer made, and on books made
// by hand whose stored paths try to reach outside the folder.

#include "PackFixture.h"
#include "RawArchive.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace fs = std::filesystem;

namespace quire {
namespace {

using test::AsUnprivileged;
using test::Quire;
using test::Quoted;
using test::ReadText;
using test::RunCommand;
using test::SourceFolder;

// The pack is checked with EXPECT because gtest's ASSERT macros need a function returning void.
// After a failed pack the caller therefore still gets the path, though there may be no book at it.
std::string SampleBook(const SourceFolder& output)
{
    std::string book = output.Path("sample.run");
    auto packed = RunCommand(Quire + " pack " + Quoted(SAMPLE_BOOK_DIR) + " --viewer /bin/true -o " + Quoted(book));
    EXPECT_EQ(packed.ExitCode, 0) << packed.Err;
    return book;
}

// A book written byte by byte, its entries stored under exactly the given paths.
void WriteRawBook(const std::string& path, const std::vector<std::pair<std::string, std::string>>& entries)
{
    // The same key goes into the stored options and into each entry's scrambling, so the two
    // agree.
    auto key = ScrambleKey::FromSeed(42);
    test::RawArchive raw;
    raw.Options = test::StoredOptions(key, { { "StartPage", "/index.html" } });
    // List, sizes and data grow in step, so the nth path, the nth size and the nth run of bytes
    // belong together. The pair "/index.html", "first" adds one line, the size 5 (counted before
    // scrambling) and the scrambled content. The path is not checked here, which lets doubles and
    // ".." into the archive.
    for (const auto& [stored, content] : entries) {
        raw.FileList += stored + "\n";
        raw.Sizes.push_back(std::to_string(content.size()));
        test::Append(raw.Data, test::ScrambledEntry(key, test::ToBytes(content)));
    }
    std::ofstream out(path, std::ios::binary);
    auto bytes = raw.Compose();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every path below root, links as links.
std::vector<std::string> Tree(const std::string& root)
{
    std::vector<std::string> paths;
    std::error_code ignored;
    // The iterator does not go into linked folders, so a link to a folder shows up as a single
    // path. With an error code in place of exceptions, a root that does not exist gives an empty
    // list.
    for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator(); it.increment(ignored))
        paths.push_back(it->path().lexically_relative(root).string());
    // Directory order is unspecified, so the paths are sorted before they are compared with a
    // literal list.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(QuireExtract, TheSampleBookComesBackAndPacksAgainToTheSameBytes)
{
    SourceFolder output;
    std::string book = SampleBook(output);
    std::string folder = output.Path("extracted");
    auto extracted = RunCommand(Quire + " extract " + Quoted(book) + " " + Quoted(folder));
    ASSERT_EQ(extracted.ExitCode, 0) << extracted.Err;
    EXPECT_EQ(extracted.Err, "");
    for (const char* file : { "index.html", "images/logo.jpg", "back matter/about this book.html", "media/chime.wav" })
        EXPECT_EQ(ReadText(folder + "/" + file), ReadText(std::string(SAMPLE_BOOK_DIR) + "/" + file)) << file;

    std::string again = output.Path("again.run");
    auto repacked = RunCommand(Quire + " pack " + Quoted(folder) + " --viewer /bin/true --seed 42 -o " + Quoted(again));
    ASSERT_EQ(repacked.ExitCode, 0) << repacked.Err;
    // EXPECT_TRUE on the comparison keeps two whole binary books out of the failure message.
    EXPECT_TRUE(ReadText(again) == ReadText(book)) << "the book packed from the extraction differs";
}

TEST(QuireExtract, NamedEntriesAloneAndCatWritesOne)
{
    SourceFolder output;
    std::string book = SampleBook(output);
    std::string folder = output.Path("some");
    // One name lacks the leading slash and the other is in capitals. Both must be found, and the
    // file written takes the stored spelling, index.html. Naming entries also leaves out
    // quire.ini, which a whole extraction writes.
    auto extracted = RunCommand(Quire + " extract " + Quoted(book) + " " + Quoted(folder) + " styles/book.css /INDEX.HTML");
    ASSERT_EQ(extracted.ExitCode, 0) << extracted.Err;
    EXPECT_EQ(Tree(folder), (std::vector<std::string> { "index.html", "styles", "styles/book.css" }));

    auto cat = RunCommand(Quire + " cat " + Quoted(book) + " images/logo.jpg");
    EXPECT_EQ(cat.ExitCode, 0) << cat.Err;
    EXPECT_TRUE(cat.Out == ReadText(std::string(SAMPLE_BOOK_DIR) + "/images/logo.jpg"));

    struct Case {
        std::string command;
        std::string message;
    };
    const Case refused[] = {
        { " cat " + Quoted(book) + " /nothing.html", "has no entry /nothing.html" },
        { " extract " + Quoted(book) + " " + Quoted(output.Path("none")) + " /nothing.html", "has no entry /nothing.html" },
        { " cat /etc/hostname /index.html", "/etc/hostname is not a Quire book" },
    };
    for (const auto& c : refused) {
        auto result = RunCommand(Quire + c.command);
        EXPECT_EQ(result.ExitCode, 1) << c.command;
        EXPECT_NE(result.Err.find(c.message), std::string::npos) << c.command << ": " << result.Err;
    }
    // A name the book lacks must be refused before the target folder is made.
    EXPECT_FALSE(fs::exists(output.Path("none")));
}

TEST(QuireExtract, StoredPathsLeadingOutOfTheFolderWriteNothing)
{
    struct Case {
        std::string stored;
        std::string reason;
    };
    // Joined to deep/dir, the first two would land at deep/escape and deep/b. The third is still
    // absolute once its first slash is gone, the fourth climbs only if a backslash counts as a
    // separator, and the last would stay inside the folder yet is refused too.
    const Case cases[] = {
        { "/../escape", "\"..\" part" },
        { "/a/../../b", "\"..\" part" },
        { "//tmp/quire-extract-absolute", "empty or absolute part" },
        { "/a\\..\\..\\c", "\"..\" part" },
        { "/./dot", "\".\" part" },
    };
    for (const auto& c : cases) {
        SourceFolder parent;
        std::string book = parent.Path("hostile.run");
        // The harmless entry comes first, so checking each path only just before writing it would
        // leave index.html behind and fail the tree comparison.
        WriteRawBook(book, { { "/index.html", "<p>start</p>" }, { c.stored, "escaped" } });
        fs::create_directories(parent.Path("deep"));
        auto result = RunCommand(Quire + " extract " + Quoted(book) + " " + Quoted(parent.Path("deep/dir")));
        EXPECT_EQ(result.ExitCode, 1) << c.stored;
        EXPECT_NE(result.Err.find("the stored path"), std::string::npos) << c.stored << ": " << result.Err;
        EXPECT_NE(result.Err.find(c.reason), std::string::npos) << c.stored << ": " << result.Err;
        // Not even deep/dir may appear. The absolute path lies outside this tree, so it needs the
        // check of its own that follows.
        EXPECT_EQ(Tree(parent.Root()), (std::vector<std::string> { "deep", "hostile.run" })) << c.stored;
        EXPECT_FALSE(fs::exists("/tmp/quire-extract-absolute"));
    }
}

TEST(QuireExtract, APathStoredTwiceGivesTheEntryTheViewerServes)
{
    SourceFolder place;
    std::string book = place.Path("book.run");
    // A double is a warning and not a failure, and extract and cat must settle on the same entry.
    WriteRawBook(book, { { "/index.html", "first" }, { "/index.html", "second" } });
    auto result = RunCommand(Quire + " extract " + Quoted(book) + " " + Quoted(place.Path("dir")));
    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    EXPECT_EQ(ReadText(place.Path("dir/index.html")), "first");
    EXPECT_NE(result.Err.find("/index.html is stored more than once; the first is written"), std::string::npos) << result.Err;
    auto cat = RunCommand(Quire + " cat " + Quoted(book) + " /index.html");
    EXPECT_EQ(cat.Out, "first");
}

TEST(QuireExtract, NothingIsWrittenThroughALinkOrOverAFileWithoutForce)
{
    SourceFolder place;
    std::string book = place.Path("book.run");
    WriteRawBook(book, { { "/index.html", "<p>new</p>" }, { "/sub/page.html", "<p>page</p>" } });
    place.Add("outside/victim.html", "victim");
    // A relative link is resolved from its own folder, so dir/sub leads to the outside folder
    // beside dir, and sub/page.html would end up there.
    place.Link("dir/sub", "../outside");
    // --force allows replacing a file but not passing through a linked folder, so both rounds must
    // fail alike. index.html comes earlier in the book and is absent afterwards too, so the link
    // has to be found before the first write.
    for (const char* flags : { "", " --force" }) {
        auto result = RunCommand(Quire + " extract" + flags + " " + Quoted(book) + " " + Quoted(place.Path("dir")));
        EXPECT_EQ(result.ExitCode, 1) << flags;
        EXPECT_NE(result.Err.find("written through the link " + place.Path("dir/sub")), std::string::npos) << result.Err;
        EXPECT_EQ(Tree(place.Path("outside")), std::vector<std::string> { "victim.html" });
        EXPECT_EQ(Tree(place.Path("dir")), std::vector<std::string> { "sub" }) << flags;
    }

    // This removes the link and leaves the outside folder alone. The next link stands where a file
    // goes, a case that --force does allow.
    fs::remove(place.Path("dir/sub"));
    place.Link("dir/index.html", "../outside/victim.html");
    auto refused = RunCommand(Quire + " extract " + Quoted(book) + " " + Quoted(place.Path("dir")));
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find(place.Path("dir/index.html") + " already exists; give --force to replace it"), std::string::npos)
        << refused.Err;
    // Nothing stood in the way of sub/page.html, yet it must be absent: one existing file stops
    // the whole extraction.
    EXPECT_EQ(Tree(place.Path("dir")), std::vector<std::string> { "index.html" });

    auto forced = RunCommand(Quire + " extract --force " + Quoted(book) + " " + Quoted(place.Path("dir")));
    ASSERT_EQ(forced.ExitCode, 0) << forced.Err;
    EXPECT_FALSE(fs::is_symlink(place.Path("dir/index.html"))) << "the link itself is replaced, not what it leads to";
    EXPECT_EQ(ReadText(place.Path("dir/index.html")), "<p>new</p>");
    EXPECT_EQ(ReadText(place.Path("outside/victim.html")), "victim");
    // The book has no entry named quire.ini, so the extraction adds that file itself.
    EXPECT_EQ(Tree(place.Path("dir")), (std::vector<std::string> { "index.html", "quire.ini", "sub", "sub/page.html" }));
}

// A write that fails halfway leaves the files written so far whole, and no
// partial file: here a folder of the book that the user may not write in.
TEST(QuireExtract, AFailureLeavesNoPartialFile)
{
    SourceFolder place;
    std::string book = place.Path("book.run");
    WriteRawBook(book, { { "/a.html", std::string(100000, 'a') }, { "/locked/b.html", "b" } });
    // The .keep file makes the locked folder exist before the run, so its mode can be set. Mode
    // 0555 lets the tool look inside but not create files there.
    place.Add("dir/locked/.keep", "");
    place.OpenToAll();
    ::chmod(place.Path("dir").c_str(), 0777);
    ::chmod(place.Path("dir/locked").c_str(), 0555);
    // Root may write whatever the mode bits say, so the tool has to run without privileges. An
    // empty command means that cannot be done here, and the test is skipped.
    std::string commandLine = AsUnprivileged(Quire + " extract " + Quoted(book) + " " + Quoted(place.Path("dir")));
    if (commandLine.empty())
        GTEST_SKIP() << test::NoUnprivilegedRun;
    auto result = RunCommand(commandLine);
    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_NE(result.Err.find("cannot write in " + place.Path("dir/locked")), std::string::npos) << result.Err;
    EXPECT_EQ(Tree(place.Path("dir")), (std::vector<std::string> { "a.html", "locked", "locked/.keep" }));
    EXPECT_EQ(ReadText(place.Path("dir/a.html")), std::string(100000, 'a'));
}

// The window starts at 380,000 in a plain book and right after the
// compressed viewer in a compact one: at the first even offset after the
// launcher's ELF file (its section table ends it), the 24-byte header and
// the compressed length the header gives.
TEST(QuireList, TellsTheDataAreasFileOffset)
{
    SourceFolder output;
    for (std::string format : { "compact", "plain" }) {
        SCOPED_TRACE(format);
        std::string book = output.Path("sample-" + format + ".run");
        auto packed = RunCommand(Quire + " pack " + Quoted(SAMPLE_BOOK_DIR) + " --viewer /bin/true --format " + format
            + " --force -o " + Quoted(book));
        ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
        auto listed = RunCommand(Quire + " list " + Quoted(book));
        ASSERT_EQ(listed.ExitCode, 0) << listed.Err;
        const std::string said = "data area at file offset ";
        size_t at = listed.Out.find(said);
        ASSERT_NE(at, std::string::npos) << listed.Out;
        // Reads a number, one character and a number: from "380100 (100" offset becomes 380100 and
        // intoWindow 100.
        std::istringstream line(listed.Out.substr(at + said.size()));
        size_t offset = 0;
        size_t intoWindow = 0;
        char parenthesis = 0;
        line >> offset >> parenthesis >> intoWindow;
        const std::string starts = "which starts at ";
        at = listed.Out.find(starts);
        ASSERT_NE(at, std::string::npos) << listed.Out;
        size_t windowStart = std::stoul(listed.Out.substr(at + starts.size()));
        EXPECT_EQ(offset, windowStart + intoWindow);

        std::string bytes = ReadText(book);
        if (format == "plain") {
            EXPECT_EQ(windowStart, 380000u);
        } else {
            Elf64_Ehdr header;
            ASSERT_GT(bytes.size(), sizeof header);
            std::memcpy(&header, bytes.data(), sizeof header);
            // Table offset plus count times entry size: a table at 10000 with 30 entries of 64
            // bytes ends at 11920. Widening the count first matters because the product of two
            // 16-bit fields could overflow an int.
            size_t launcherEnd = header.e_shoff + size_t { header.e_shnum } * header.e_shentsize;
            ASSERT_GT(bytes.size(), launcherEnd + 24);
            EXPECT_EQ(bytes.substr(launcherEnd, 8), "QuireVw2");
            // The length follows the eight-byte mark and is copied in the machine's own byte
            // order.
            uint64_t stored = 0;
            std::memcpy(&stored, bytes.data() + launcherEnd + 8, 8);
            size_t frontEnd = launcherEnd + 24 + stored;
            // Adds one to an odd end and nothing to an even one: 5001 becomes 5002, 5000 stays.
            EXPECT_EQ(windowStart, frontEnd + frontEnd % 2);
            EXPECT_LT(windowStart, 380000u);
        }
        ASSERT_GT(bytes.size(), offset);
        EXPECT_EQ(bytes.substr(offset - 7, 7), "<?#dbs>") << "the data area starts right after the closing size marker";
        EXPECT_NE(RunCommand(Quire + " list --json " + Quoted(book)).Out.find("\"dataOffset\": " + std::to_string(offset)),
            std::string::npos);
    }
}

}
}
