/*
 * Checks that book archives survive writing and reading and that damaged or unwritable ones are
 * refused. The round trip goes through BookWriter to a temporary file, then through OpenBook and
 * the two entry readers. Layouts the writer would refuse, such as repeated paths, are composed by
 * hand with RawArchive instead. Reading failures are expected as BookError and writing failures as
 * PackError, and the tables of cases match a part of the message, so rewording a message can break
 * a test.
 */
#include "Book.h"
#include "BookError.h"
#include "BookWriter.h"
#include "RawArchive.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace quire {
namespace {

using test::Bytes;
using test::RawArchive;
using test::TempFile;

// The fixed seed gives the same bytes on every run, so a failure can be repeated. A draw divisible
// by three becomes zero and otherwise the low eight bits of a second draw are kept, so rather more
// than a third of the bytes are zero.
Bytes RandomBytes(size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto& b : bytes)
        b = static_cast<uint8_t>(random() % 3 == 0 ? 0 : random());
    return bytes;
}

TEST(Book, WhatTheWriterWritesReadsBackWhole)
{
    TempFile file;
    // The sizes sit on the edges of the read buffer: nothing at all, less than a window, exactly
    // WindowSize, and one byte more. Only the last must be refused by ReadEntryToBuffer, while
    // ReadEntryToStream has to return all five.
    std::vector<std::pair<std::string, Bytes>> entries = {
        { "/index.html", test::ToBytes("<html>hello</html>") },
        { "/empty.txt", {} },
        { "/new folder/a.gif", RandomBytes(4500, 1) },
        { "/exact.bin", RandomBytes(WindowSize, 2) },
        { "/big.bin", RandomBytes(WindowSize + 1, 3) },
    };
    BookWriter writer(42);
    writer.SetViewer(Bytes(1000, 0x90), "viewer");
    writer.SetOption("WindowTitle", "Round trip");
    writer.SetOption("StartPage", "/index.html");
    writer.SetOption("PrintFlag", "no");
    for (const auto& [path, bytes] : entries)
        writer.AddEntry({ path, bytes });
    writer.Write(file.Path());

    Book book = OpenBook(file.Path());
    ASSERT_TRUE(book.ArchiveFound);
    EXPECT_EQ(book.Seed, 42);
    EXPECT_EQ(book.Options.WindowTitle(), "Round trip");
    EXPECT_EQ(book.Options.StartPage(), "/index.html");
    EXPECT_EQ(book.Options.PrintFlag(), "no");
    ASSERT_EQ(book.EntryCount(), entries.size());

    // One buffer serves all entries, so bytes of an earlier entry may remain behind a shorter one.
    // That is why only the first bytes.size() bytes are compared below.
    Bytes buffer(WindowSize);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& [path, bytes] = entries[i];
        EXPECT_EQ(book.Files.EntryPaths[i], path);
        // The book keeps sizes as decimal text, so the expected number is turned into a string
        // first.
        EXPECT_EQ(book.Files.EntrySizes[i], std::to_string(bytes.size()));
        EXPECT_EQ(ReadEntryToStream(book, i), bytes) << path;
        if (bytes.size() <= WindowSize) {
            ASSERT_EQ(ReadEntryToBuffer(book, i, buffer), bytes.size());
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buffer.begin())) << path;
        } else {
            EXPECT_THROW(ReadEntryToBuffer(book, i, buffer), BookError) << "never overruns the buffer";
        }
    }
}

// The archive is composed by hand because BookWriter refuses both capitals in a path and a path
// that occurs twice. 0xC9 in the list and 0xE9 in the lookup are the two cases of one Windows-1252
// letter, so folding ASCII alone would not find the entry.
TEST(Book, FindEntryIgnoresCaseInTheBookCodePageAndTakesTheFirst)
{
    auto key = ScrambleKey::FromSeed(42);
    RawArchive raw;
    raw.Options = test::StoredOptions(key, {});
    raw.FileList = "/Caf\xC9.html\n/twice.html\n/twice.html\n";
    raw.Sizes = { "1", "1", "1" };
    for (const char* entry : { "a", "b", "c" })
        test::Append(raw.Data, test::ScrambledEntry(key, test::ToBytes(entry)));
    TempFile file;
    file.Write(raw.Compose());
    Book book = OpenBook(file.Path());

    EXPECT_EQ(FindEntry(book, "/caf\xE9.HTML"), 0);
    EXPECT_EQ(FindEntry(book, "/twice.html"), 1);
    EXPECT_EQ(FindEntry(book, "/missing.html"), -1);
    Bytes buffer(WindowSize);
    // The second /twice.html is hidden from lookup by name, yet index 2 still reaches its own
    // data: after the one-byte entries a and b comes c.
    ReadEntryToBuffer(book, 2, buffer);
    EXPECT_EQ(buffer[0], 'c');
}

TEST(Book, WithoutAnOptionsMarkerTheBookIsEmpty)
{
    TempFile file;
    // The file reaches 5000 bytes beyond ScanStart, so there is something to search even though no
    // marker is in it. A missing marker is no error: OpenBook returns a book without entries
    // instead of throwing.
    file.Write(Bytes(ScanStart + 5000, 0x41));
    Book book = OpenBook(file.Path());
    EXPECT_FALSE(book.ArchiveFound);
    EXPECT_EQ(book.EntryCount(), 0u);
    EXPECT_EQ(book.Options.WindowTitle(), "");
    EXPECT_EQ(FindEntry(book, "/index.html"), -1);
}

TEST(Book, ADamagedArchiveIsRefusedWhole)
{
    auto key = ScrambleKey::FromSeed(42);
    // Builds a fresh valid archive on each call, so the damage done by one case cannot leak into
    // the next.
    auto good = [&] {
        RawArchive raw;
        raw.Options = test::StoredOptions(key, { { "WindowTitle", "t" } });
        raw.FileList = "/a.html\n/b.html\n";
        raw.Sizes = { "3", "2" };
        raw.Data = test::ScrambledEntry(key, test::ToBytes("abc"));
        test::Append(raw.Data, test::ScrambledEntry(key, test::ToBytes("de")));
        return raw;
    };
    struct Case {
        const char* what;
        // This changes the parts before Compose joins them, whereas cut changes the finished
        // bytes. A case fills in one and leaves the other empty, and calling an empty
        // std::function would throw, hence the tests before each call.
        std::function<void(RawArchive&)> damage;
        std::function<void(Bytes&)> cut;
        std::string message;
    };
    // These hold 50001 entries, one over the limit, with as many sizes as paths so that the count
    // check is not what refuses them. The lambda captures them by reference, so they must outlive
    // the table.
    std::string manyLines;
    std::vector<std::string> manySizes;
    for (int i = 0; i < 50001; ++i) {
        manyLines += "/" + std::to_string(i) + "\n";
        manySizes.push_back("0");
    }
    // Most values lie just past a limit: a slash and 99 letters make 100 characters, and 5001
    // option bytes exceed 5000 by one. The sizes 2147483000 and 2000 each fit a signed 32-bit
    // number, but their sum 2147485000 is above 2147483647.
    const Case cases[] = {
        { "more lines than sizes", [](RawArchive& r) { r.Sizes = { "3" }; }, {}, "2 paths but 1 sizes" },
        { "more sizes than lines", [](RawArchive& r) { r.Sizes = { "3", "2", "0" }; }, {}, "2 paths but 3 sizes" },
        { "a path over 99 characters", [](RawArchive& r) { r.FileList = "/" + std::string(99, 'a') + "\n/b.html\n"; }, {},
            "more than 99" },
        { "a size that is no number", [](RawArchive& r) { r.Sizes = { "3", "2x" }; }, {}, "'2x' is not a valid integer value" },
        { "an options section over 5000 bytes", [](RawArchive& r) { r.Options.resize(5001, 1); }, {}, "more than the 5000" },
        { "more than 50000 entries", [&](RawArchive& r) { r.FileList = manyLines; r.Sizes = manySizes; r.Data.clear(); }, {},
            "more than 50000" },
        { "offsets past 32 bits", [](RawArchive& r) { r.Sizes = { "2147483000", "2000" }; }, {}, "2 GiB" },
        { "a file that ends inside an entry", {}, [](Bytes& b) { b.resize(b.size() - 10); }, "truncated" },
        { "no file list section", [&](RawArchive& r) {
             // The sections are put together by hand to leave out the file list while the options,
             // third and sizes sections stay in place.
             r.SectionsOverride = test::SectionBytes(Section::Options, r.Options);
             test::Append(r.SectionsOverride, test::SectionBytes(Section::Third, test::ToBytes("x")));
             test::Append(r.SectionsOverride, test::SectionBytes(Section::Sizes, test::SizeRecords(r.Sizes)));
         }, {}, "file list section is missing" },
    };
    for (const auto& c : cases) {
        RawArchive raw = good();
        if (c.damage)
            c.damage(raw);
        Bytes bytes = raw.Compose();
        if (c.cut)
            c.cut(bytes);
        TempFile file;
        file.Write(bytes);
        try {
            OpenBook(file.Path());
            ADD_FAILURE() << c.what << ": opened";
        } catch (const BookError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
        }
    }

    // The control for the table above: if good() itself did not open, every refusal there would
    // prove nothing about the damage.
    RawArchive raw = good();
    TempFile file;
    file.Write(raw.Compose());
    EXPECT_NO_THROW(OpenBook(file.Path())) << "the undamaged archive opens";
}

// The book is opened while whole, so its paths and sizes are already accepted. The file is then
// cut 100 bytes past the start of a 3000-byte entry, and both readers must throw rather than
// return a short result.
TEST(Book, AnEntryCutAfterOpeningIsNeverReadAsWhole)
{
    TempFile file;
    BookWriter writer(3);
    writer.SetViewer(Bytes(10, 0), "viewer");
    writer.AddEntry({ "/a.bin", RandomBytes(3000, 4) });
    writer.Write(file.Path());
    Book book = OpenBook(file.Path());
    ASSERT_EQ(::truncate(file.Path().c_str(), static_cast<off_t>(book.EntryFileOffset(0) + 100)), 0);
    Bytes buffer(WindowSize);
    EXPECT_THROW(ReadEntryToBuffer(book, 0, buffer), BookError);
    EXPECT_THROW(ReadEntryToStream(book, 0), BookError);
}

// The viewer opens itself through /proc/self/exe; what it reports must name
// the book's own file. /proc/self/fd/N is a link of the same kind.
TEST(Book, MessagesNameTheFileBehindTheSystemsLink)
{
    TempFile file;
    BookWriter writer(3);
    writer.SetViewer(Bytes(10, 0), "viewer");
    writer.AddEntry({ "/a.bin", RandomBytes(3000, 4) });
    writer.Write(file.Path());
    ASSERT_EQ(::truncate(file.Path().c_str(), static_cast<off_t>(std::filesystem::file_size(file.Path()) - 100)), 0);
    // The descriptor has to stay open until OpenBook has finished, because the link under
    // /proc/self/fd exists only as long as it does.
    int fd = ::open(file.Path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    try {
        OpenBook(link);
        ADD_FAILURE() << "a truncated book opened";
    } catch (const BookError& error) {
        std::string message = error.what();
        EXPECT_TRUE(message.starts_with(file.Path() + ": the book is truncated")) << message;
        EXPECT_EQ(message.find("/proc/"), std::string::npos) << message;
    }
    ::close(fd);
}

TEST(BookWriter, RefusesWhatTheViewerCouldNotReadBack)
{
    auto marker = MarkerBytes(Section::Options);
    // Makes a zeroed viewer with the marker at the given offset. The 100 bytes added behind that
    // offset are the room for the marker, which must not be longer.
    auto viewerWithMarkerAt = [&](size_t at) {
        Bytes viewer(at + 100, 0);
        std::copy(marker.begin(), marker.end(), viewer.begin() + static_cast<std::ptrdiff_t>(at));
        return viewer;
    };
    struct Case {
        const char* what;
        std::function<void(BookWriter&)> setUp;
        std::string message;
    };
    const Case cases[] = {
        { "a viewer holding the marker at an even offset", [&](BookWriter& w) { w.SetViewer(viewerWithMarkerAt(400000), "v"); },
            "holds the options marker at offset 400000" },
        { "a viewer too large for the window", [](BookWriter& w) { w.SetViewer(Bytes(1900000, 0), "v"); }, "1880000" },
        { "a path over 99 characters", [](BookWriter& w) { w.AddEntry({ "/" + std::string(99, 'a'), Bytes {} }); }, "at most 99" },
        { "a path in capitals", [](BookWriter& w) { w.AddEntry({ "/Index.html", Bytes {} }); }, "not in lower case" },
        { "a path twice", [](BookWriter& w) { w.AddEntry({ "/a", Bytes {} }); w.AddEntry({ "/a", Bytes {} }); }, "stands twice" },
        { "a path without its slash", [](BookWriter& w) { w.AddEntry({ "a.html", Bytes {} }); }, "does not begin with /" },
        { "a file list too large for the window", [](BookWriter& w) {
             // Stays below the limits on entries and path length, with 20000 paths of at most 66
             // characters, so that the total is what fails: about 1.3 million characters.
             for (int i = 0; i < 20000; ++i)
                 w.AddEntry({ "/" + std::string(60, 'x') + std::to_string(i), Bytes {} });
         }, "do not fit the archive window" },
    };
    for (const auto& c : cases) {
        // Each case starts from a writer that has a viewer and one good entry, so only its own
        // addition can be at fault. The set-up call stands outside the try block: these refusals
        // must come from Write, not from SetViewer or AddEntry.
        BookWriter writer(5);
        writer.SetViewer(Bytes(100, 0), "v");
        writer.AddEntry({ "/ok.html", test::ToBytes("ok") });
        c.setUp(writer);
        TempFile file;
        try {
            writer.Write(file.Path());
            ADD_FAILURE() << c.what << ": written";
        } catch (const PackError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.what << ": " << error.what();
        }
        // A refused Write must leave no file at the path, not even a partial one.
        EXPECT_NE(::access(file.Path().c_str(), F_OK), 0) << c.what << ": nothing is left behind";
    }

    BookWriter writer(5);
    // Unlike the cases above, a bad option or seed is refused at once by the call that receives
    // it, before any Write.
    EXPECT_THROW(writer.SetOption("WindowWidth", "12345"), PackError) << "a five-byte field holds four characters";
    EXPECT_THROW(writer.SetOption("NoSuchField", "x"), PackError);
    EXPECT_THROW(BookWriter(100), PackError);
    TempFile empty;
    writer.SetViewer(Bytes(10, 0), "v");
    EXPECT_THROW(writer.Write(empty.Path()), PackError) << "a book without files";

    // The offset is one more than in the refused case, so the parity alone decides. Opening the
    // result shows that the marker inside the viewer is not mistaken for the real one.
    BookWriter odd(5);
    odd.SetViewer(viewerWithMarkerAt(400001), "v");
    odd.AddEntry({ "/ok.html", test::ToBytes("ok") });
    TempFile oddFile;
    EXPECT_NO_THROW(odd.Write(oddFile.Path())) << "a marker at an odd offset is never examined";
    EXPECT_EQ(OpenBook(oddFile.Path()).EntryCount(), 1u);
}

TEST(BookWriter, RefusesAnOptionTheKeyWouldCutShort)
{
    // The key must come from the writer's own seed. Scrambling adds the key byte modulo 256, so if
    // key[1] were 10, the plain byte 246 would give 256, stored as 0. Another seed serves only if
    // key[0] and key[1] differ, or the byte would be cut at position 0 as well.
    auto key = ScrambleKey::FromSeed(42);
    // A plain byte whose scrambled form is zero ends the stored text early.
    auto cutter = static_cast<char>(256 - key[1]);
    BookWriter writer(42);
    EXPECT_THROW(writer.SetOption("WindowTitle", std::string("a") + cutter), PackError);
    EXPECT_NO_THROW(writer.SetOption("WindowTitle", std::string(1, cutter)) ) << "at key position 0 the same byte is fine"
        ;
}

}
}
