// `quire pack --format` and every reading command on both kinds of book:
// what comes back out is always the files that went in.

#include "PackFixture.h"
#include "Process.h"
#include "TwoSites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <tuple>

namespace fs = std::filesystem;

namespace quire {
namespace {

using test::Quire;
using test::Quoted;
using test::ReadText;
using test::RunCommand;
using test::SourceFolder;

// Pages of one generated frame in folders deep enough for paths past 99
// bytes, a picture, and bytes that do not compress.
void AddGeneratedTree(const SourceFolder& source, int pages, bool longPaths)
{
    // The seed is fixed, so every run and every call with the same arguments makes the same tree.
    std::mt19937 random(11);
    std::string frame = "<!DOCTYPE html><html><head><link rel=stylesheet href=\"/style.css\"><title>Reference</title></head><body>"
                        "<nav><a href=\"/index.html\">Home</a> <a href=\"/api/index.html\">API</a></nav><main>";
    source.Add("index.html", frame + "<h1>Start</h1></main></body></html>");
    source.Add("style.css", "body { margin: 0 auto; max-width: 50em; font-family: sans-serif }\n");
    for (int i = 0; i < pages; ++i) {
        // The remainder spreads the pages over module_0 to module_6; page 10 lands in module_3,
        // which the test of a damaged entry relies on. With the long folder name, a page with a
        // one-digit number has a book path of 101 characters: 14 for "/api/module_0/", 62 for the
        // long folder with its slash and 25 for the file name.
        std::string folder = "api/module_" + std::to_string(i % 7)
            + (longPaths ? "/a_rather_long_generated_folder_name_of_the_kind_rustdoc_makes/" : "/");
        std::string page = frame + "<h1>Item " + std::to_string(i) + "</h1>";
        // The lines differ only in a number below 1000, which is what lets the compact format
        // shrink these pages so far.
        for (int line = 0; line < 40; ++line)
            page += "<p class=\"docblock\">Returns the value " + std::to_string(random() % 1000) + " for the key.</p>\n";
        source.Add(folder + "struct.item_number_" + std::to_string(i) + ".html", page + "</main></body></html>");
    }
    // The same 5000 random bytes go in under a picture's name and a data file's name, so content
    // that cannot shrink is tried with both kinds of extension.
    std::string noise(5000, '\0');
    for (auto& c : noise)
        c = static_cast<char>(random());
    source.Add("images/picture.png", noise);
    source.Add("data/noise.bin", noise);
    // A file of no bytes must come back as well, not be dropped.
    source.Add("empty.txt", "");
}

void AddTwoSites(const SourceFolder& source)
{
    source.Add("index.html", "<html><body>Start</body></html>");
    for (const auto& [path, text] : TwoSitePages())
        source.Add(path, text);
}

std::string Pack(const std::string& folder, const std::string& book, const std::string& flags)
{
    // The flags go to the shell unquoted, so one string can hold several of them. The exit code is
    // checked with EXPECT because the ASSERT macros return without a value, which does not compile
    // in a function that returns a string; a caller therefore goes on after a failed pack.
    auto packed = RunCommand(Quire + " pack " + Quoted(folder) + " --viewer /bin/true --seed 7 -o " + Quoted(book) + " " + flags);
    EXPECT_EQ(packed.ExitCode, 0) << packed.Err;
    return packed.Out;
}

// Every file below root, by path relative to it, with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& root)
{
    std::map<std::string, std::string> files;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        // Folders are not recorded, so an empty folder lost on the way would go unnoticed by a
        // comparison of two such maps.
        if (item.is_regular_file())
            files[fs::relative(item.path(), root).string()] = ReadText(item.path().string());
    }
    return files;
}

TEST(BookFormats, FoldersComeBackByteForByteThroughExtractInBothFormats)
{
    SourceFolder generated;
    AddGeneratedTree(generated, 120, false);
    SourceFolder deep;
    AddGeneratedTree(deep, 30, true);
    SourceFolder sites;
    AddTwoSites(sites);
    SourceFolder output;
    for (const std::string& folder : { std::string(SAMPLE_BOOK_DIR), generated.Root(), deep.Root(), sites.Root() }) {
        auto expected = FilesBelow(folder);
        // The book file is taken out on both sides, because extract writes a quire.ini that names
        // the format; that one is looked at separately below.
        expected.erase("quire.ini");
        // Plain comes first in the loop, so its size is known when the compact book of the same
        // folder is measured.
        uintmax_t plainSize = 0;
        for (const char* format : { "plain", "compact" }) {
            std::string book = output.Path(std::string(format) + ".run");
            // Only the plain format has the limit of 99 characters. The deep tree must be refused
            // there, yet still make the full round trip as a compact book.
            if (folder == deep.Root() && std::string(format) == "plain") {
                auto refused = RunCommand(Quire + " pack " + Quoted(folder) + " --viewer /bin/true -o " + Quoted(book)
                    + " --force --format plain");
                EXPECT_EQ(refused.ExitCode, 1);
                EXPECT_NE(refused.Err.find("101 characters long; a book path holds at most 99"), std::string::npos)
                    << refused.Err;
                continue;
            }
            std::string extracted = output.Path(std::string(format) + "-out");
            // The output folder is used again for each source folder; files left from the previous
            // one would show up as extra entries.
            fs::remove_all(extracted);
            Pack(folder, book, std::string("--force --format ") + format);
            auto listed = RunCommand(Quire + " list --json " + Quoted(book));
            EXPECT_NE(listed.Out.find(std::string("\"format\": \"") + format + "\""), std::string::npos) << listed.Out;
            auto result = RunCommand(Quire + " extract " + Quoted(book) + " " + Quoted(extracted));
            ASSERT_EQ(result.ExitCode, 0) << result.Err;
            auto got = FilesBelow(extracted);
            got.erase("quire.ini");
            // Comparing inside EXPECT_TRUE keeps a failure from printing the bytes of every file,
            // which EXPECT_EQ would do.
            EXPECT_TRUE(got == expected) << folder << " through a " << format << " book";
            EXPECT_NE(ReadText(extracted + "/quire.ini").find(std::string("format=") + format), std::string::npos);
            // The data area: what follows the viewer and the window's sections.
            size_t dataAt = listed.Out.find("\"dataOffset\": ");
            // 14 is the length of the searched text "dataOffset": with its quotes, colon and
            // blank, so the number starts right there; stoull stops at the first character that is
            // not a digit.
            uintmax_t dataSize = fs::file_size(book) - std::stoull(listed.Out.substr(dataAt + 14));
            if (std::string(format) == "plain") {
                plainSize = dataSize;
            } else if (folder == generated.Root()) {
                // Multiplying avoids a rounded division: 100 bytes against 401 pass, 100 against
                // 400 do not. The 120 pages make up well over 250,000 bytes, so the 10,000 bytes
                // of noise do not decide the result. The other folders are not held to this, as
                // their content need not shrink as much.
                EXPECT_LT(dataSize * 4, plainSize) << "generated pages shrink to well under a quarter";
            }
        }
    }
}

TEST(BookFormats, TheFormatComesFromTheFlagOrQuireIniAndIsChecked)
{
    SourceFolder source;
    source.Add("index.html", "<p>start</p>");
    source.Add("quire.ini", "[book]\nformat = plain\n");
    SourceFolder output;
    std::string book = output.Path("book.run");
    struct Case {
        std::string Flags;
        std::string Format;
    };
    // Without a flag the plain format comes from quire.ini; with --format compact the flag must
    // win over that same file.
    for (const Case& item : { Case { "", "plain" }, Case { "--format compact", "compact" } }) {
        Pack(source.Root(), book, "--force " + item.Flags);
        auto listed = RunCommand(Quire + " list --json " + Quoted(book));
        EXPECT_NE(listed.Out.find("\"format\": \"" + item.Format + "\""), std::string::npos) << item.Flags;
    }

    auto refused = RunCommand(Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true --force --format zip -o " + Quoted(book));
    EXPECT_NE(refused.ExitCode, 0);
    EXPECT_NE(refused.Err.find("--format must be compact or plain, not 'zip'"), std::string::npos) << refused.Err;
    // The bad value now comes from the book file with no flag given, and the message must name
    // quire.ini instead of --format, so that the user knows where to look.
    source.Add("quire.ini", "[book]\nformat = small\n");
    refused = RunCommand(Quire + " pack " + Quoted(source.Root()) + " --viewer /bin/true --force -o " + Quoted(book));
    EXPECT_EQ(refused.ExitCode, 1);
    EXPECT_NE(refused.Err.find("quire.ini: format must be compact or plain, not 'small'"), std::string::npos) << refused.Err;
}

TEST(BookFormats, BothFormatsPackReproduciblyUnderSourceDateEpoch)
{
    SourceFolder generated;
    AddGeneratedTree(generated, 60, false);
    SourceFolder output;
    for (const char* format : { "plain", "compact" }) {
        std::string books[2];
        for (int round = 0; round < 2; ++round) {
            // Each round writes a book of its own, so the second does not replace the first before
            // they are compared. No --seed is given: whatever pack settles by itself must also
            // come out the same twice.
            books[round] = output.Path(std::string(format) + std::to_string(round));
            auto packed = RunCommand("SOURCE_DATE_EPOCH=1700000000 " + Quire + " pack " + Quoted(generated.Root())
                + " --viewer /bin/true --format " + format + " -o " + Quoted(books[round]));
            ASSERT_EQ(packed.ExitCode, 0) << packed.Err;
        }
        EXPECT_TRUE(ReadText(books[0]) == ReadText(books[1])) << format;
    }
}

// Where list --json says an entry's stored bytes lie.
uint64_t StoredMiddle(const std::string& json, const std::string& path)
{
    // Finds the first such key at or after a position and reads the number behind it; the 4 covers
    // two quotes, the colon and the blank. Starting from an entry's own beginning gives that
    // entry's values, as long as the entry holds the key.
    auto number = [&](size_t from, const std::string& key) {
        size_t at = json.find("\"" + key + "\": ", from);
        return std::stoull(json.substr(at + key.size() + 4));
    };
    size_t entry = json.find("{\"path\": \"" + path + "\"");
    // An entry's offset counts from the start of the data area. With dataOffset 4096, offset 100
    // and stored 50 the result is 4221. The middle is used so that the damage falls inside the
    // entry's own bytes and not on a neighbour's.
    return number(0, "dataOffset") + number(entry, "offset") + number(entry, "stored") / 2;
}

TEST(BookFormats, ADamagedEntryIsNamedAndTheOthersStillComeOut)
{
    SourceFolder source;
    AddGeneratedTree(source, 20, true);
    SourceFolder output;
    std::string book = output.Path("book.run");
    Pack(source.Root(), book, "");
    auto listed = RunCommand(Quire + " list --json " + Quoted(book));
    std::string damagedPath = "/api/module_3/a_rather_long_generated_folder_name_of_the_kind_rustdoc_makes/struct.item_number_10.html";
    // This must stop the test if the path is not listed, since StoredMiddle does not check for a
    // missing entry and would compute a position from nothing.
    ASSERT_NE(listed.Out.find("{\"path\": \"" + damagedPath + "\""), std::string::npos) << listed.Out;
    {
        // Opening for both reading and writing keeps the content, where writing alone would empty
        // the book. The braces close the file, so the changed bytes are on disk before the next
        // command reads them.
        std::fstream file(book, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(StoredMiddle(listed.Out, damagedPath)));
        file.put('\x7f').put('\x01').put('\x55');
    }

    auto extracted = RunCommand(Quire + " extract " + Quoted(book) + " " + Quoted(output.Path("out")));
    EXPECT_EQ(extracted.ExitCode, 1);
    EXPECT_NE(extracted.Err.find(damagedPath), std::string::npos) << extracted.Err;
    // One damaged entry must not spoil reading another from the same book, so the start page is
    // compared byte for byte with its source.
    auto cat = RunCommand(Quire + " cat " + Quoted(book) + " /index.html");
    EXPECT_EQ(cat.ExitCode, 0) << cat.Err;
    EXPECT_TRUE(cat.Out == ReadText(source.Path("index.html")));
    auto catDamaged = RunCommand(Quire + " cat " + Quoted(book) + " " + damagedPath);
    EXPECT_EQ(catDamaged.ExitCode, 1);
    EXPECT_NE(catDamaged.Err.find(damagedPath), std::string::npos) << catDamaged.Err;
}

}
}
