#include "Book.h"
#include "BookError.h"
#include "BookWriter.h"
#include "RawArchive.h"
#include "ViewerFront.h"
#include "ViewerPayload.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include <cstddef>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

namespace quire {
namespace {

using test::Bytes;

// An ELF header and nothing else of a program but its section table, which
// ends the file: tableEntries entries after padding bytes.
Bytes TinyElf(unsigned char elfClass, uint16_t tableEntries, size_t padding)
{
    Bytes bytes;
    if (elfClass == ELFCLASS64) {
        Elf64_Ehdr header {};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS64;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_shoff = sizeof header + padding;
        header.e_shentsize = sizeof(Elf64_Shdr);
        header.e_shnum = tableEntries;
        // The padding and the table entries are filler, since the end of the file follows from the
        // header's numbers alone. The header is copied in after the resize, which gives it room.
        bytes.resize(header.e_shoff + size_t { tableEntries } * sizeof(Elf64_Shdr), 0x11);
        std::memcpy(bytes.data(), &header, sizeof header);
    } else {
        Elf32_Ehdr header {};
        std::memcpy(header.e_ident, ELFMAG, SELFMAG);
        header.e_ident[EI_CLASS] = ELFCLASS32;
        header.e_ident[EI_DATA] = ELFDATA2LSB;
        header.e_shoff = static_cast<Elf32_Off>(sizeof header + padding);
        header.e_shentsize = sizeof(Elf32_Shdr);
        header.e_shnum = tableEntries;
        bytes.resize(header.e_shoff + size_t { tableEntries } * sizeof(Elf32_Shdr), 0x11);
        std::memcpy(bytes.data(), &header, sizeof header);
    }
    return bytes;
}

// Code-like bytes that compress about as a program does.
Bytes ViewerLike(size_t size)
{
    Bytes bytes(size);
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        // The state advances for every byte, used or not, and starts from a constant, so a given
        // size yields the same bytes on each run. In every 64 bytes, 40 repeat an eight-byte
        // pattern and 24 are noise, so roughly three eighths resist compression. That stays below
        // the half that a later test allows.
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(i % 64 < 40 ? "\x48\x89\xe5\x41\x57\x41\x56\xc3"[i % 8] : state >> 24);
    }
    return bytes;
}

// Bytes that do not compress.
Bytes RandomLike(size_t size)
{
    Bytes bytes(size);
    // An xorshift generator needs a nonzero start, because zero would map to itself forever.
    uint64_t state = 88172645463325252u;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<uint8_t>(state >> 32);
    }
    return bytes;
}

TEST(ViewerFront, FindsTheEndOfAnElfFileByItsSectionTable)
{
    EXPECT_EQ(ElfFileEnd(TinyElf(ELFCLASS64, 5, 100)), 64u + 100u + 5u * 64u);
    EXPECT_EQ(ElfFileEnd(TinyElf(ELFCLASS32, 3, 10)), 52u + 10u + 3u * 40u);
    // The table ends exactly at the last byte, so dropping one byte is enough to put its end
    // outside the file.
    Bytes cut = TinyElf(ELFCLASS64, 5, 100);
    cut.pop_back();
    EXPECT_EQ(ElfFileEnd(cut), 0u) << "a table past the end of the bytes";
    Bytes notElf = TinyElf(ELFCLASS64, 5, 100);
    notElf[1] = 'X';
    EXPECT_EQ(ElfFileEnd(notElf), 0u);
    // Ten bytes are fewer than an ELF header, so the answer has to be 0 even though the first byte
    // matches the ELF magic.
    EXPECT_EQ(ElfFileEnd(Bytes(10, 0x7f)), 0u);
}

TEST(ViewerFront, IsTheLauncherThenTheHeaderThenOneCheckedXzStreamOfTheViewer)
{
    Bytes launcher = TinyElf(ELFCLASS64, 4, 300);
    Bytes viewer = ViewerLike(200000);
    Bytes front = BuildViewerFront(launcher, viewer, "launcher", "viewer");

    // Stops the test before the header is read, as the pointers below would otherwise reach past
    // the bytes.
    ASSERT_GT(front.size(), launcher.size() + PayloadHeaderSize);
    EXPECT_TRUE(std::equal(launcher.begin(), launcher.end(), front.begin()));
    const unsigned char* header = front.data() + launcher.size();
    EXPECT_EQ(std::string(header, header + 8), "QuireVw2");
    // The compressed length stands at offset 8, behind the eight magic bytes, and the unpacked
    // length at offset 16.
    uint64_t stored = LoadLittleEndian64(header + 8);
    EXPECT_EQ(LoadLittleEndian64(header + 16), viewer.size());
    // The three parts must add up to the whole front, so nothing may stand between them or after
    // the stream.
    ASSERT_EQ(launcher.size() + PayloadHeaderSize + stored, front.size());
    EXPECT_LT(stored, viewer.size() / 2) << "the viewer is stored compressed";

    const uint8_t* stream = header + PayloadHeaderSize;
    lzma_stream_flags footer {};
    // An xz stream ends with a footer as long as its header, so it is found by counting back from
    // the stored length.
    ASSERT_EQ(lzma_stream_footer_decode(&footer, stream + stored - LZMA_STREAM_HEADER_SIZE), LZMA_OK);
    EXPECT_EQ(footer.check, LZMA_CHECK_CRC32) << "the stream carries a check";
    // Packed at the strongest preset yet with a dictionary of the viewer's
    // size: unpacking takes a few megabytes, not the preset's 64 MiB.
    uint64_t memoryLimit = 4 << 20;
    // The decoder moves both positions forward. Finding in at stored and out at the viewer's size
    // shows that the stream was used to its last byte and gave the whole viewer, and a decoder
    // that needed more than memoryLimit would not return LZMA_OK.
    size_t in = 0;
    size_t out = 0;
    Bytes back(viewer.size());
    ASSERT_EQ(lzma_stream_buffer_decode(&memoryLimit, LZMA_TELL_NO_CHECK, nullptr, stream, &in, stored, back.data(),
                  &out, back.size()),
        LZMA_OK);
    EXPECT_EQ(in, stored);
    EXPECT_EQ(out, viewer.size());
    EXPECT_EQ(back, viewer);

    EXPECT_EQ(BuildViewerFront(launcher, viewer, "launcher", "viewer"), front) << "the same inputs, the same bytes";
}

TEST(ViewerFront, RefusesALauncherThatWouldNotFindItsViewer)
{
    // The launcher is 64 + 300 + 4 * 64 = 620 bytes by its header. One more byte would put the
    // viewer's header at 621, while the section table still says 620.
    Bytes withTail = TinyElf(ELFCLASS64, 4, 300);
    withTail.push_back(0);
    struct Case {
        const char* Name;
        Bytes Launcher;
        Bytes Viewer;
        const char* Message;
    } cases[] = {
        { "bytes after the section table", withTail, ViewerLike(1000), "its ELF header ends it at" },
        { "not an ELF program", Bytes(4096, 0x90), ViewerLike(1000), "is not an ELF program" },
        { "an empty viewer", TinyElf(ELFCLASS64, 4, 300), {}, "is empty" },
    };
    for (const auto& c : cases) {
        try {
            BuildViewerFront(c.Launcher, c.Viewer, "L", "V");
            ADD_FAILURE() << c.Name << ": no error";
        } catch (const PackError& error) {
            // The message is searched for a fragment, since the full text may also carry names and
            // numbers.
            EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << c.Name << ": " << error.what();
        }
    }
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writer puts the launcher's front before compact books only, with the
// archive right behind it; a plain book keeps the viewer itself in front and
// its archive at the fixed start, as every reader of plain books expects.
TEST(ViewerFront, BeginsCompactBooksButNotPlainOnesAndTheArchiveFollowsIt)
{
    Bytes launcher = TinyElf(ELFCLASS64, 4, 300);
    Bytes viewer = ViewerLike(300000);
    // Both books get the same viewer, launcher and entry, so the format is the one thing that can
    // make their layouts differ.
    auto write = [&](BookFormat format, const std::string& path) {
        BookWriter writer(5);
        writer.SetViewer(viewer, "viewer");
        writer.SetLauncher(launcher, "launcher");
        writer.SetOption("StartPage", "/index.html");
        writer.SetFormat(format);
        writer.AddEntry({ "/index.html", Bytes(5000, 'a') });
        writer.Write(path);
    };
    test::TempFile compact("compact");
    test::TempFile plain("plain");
    write(BookFormat::Compact, compact.Path());
    write(BookFormat::Plain, plain.Path());

    Bytes front = BuildViewerFront(launcher, viewer, "launcher", "viewer");
    Bytes compactBytes = ReadAll(compact.Path());
    EXPECT_TRUE(std::equal(front.begin(), front.end(), compactBytes.begin()));
    // Rounds up to an even offset: a front of 621 bytes puts the archive at 622, one of 620 leaves
    // it at 620.
    size_t archiveStart = front.size() + front.size() % 2;
    Bytes marker = test::Marker(Section::Options);
    ASSERT_GT(compactBytes.size(), archiveStart + marker.size());
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), compactBytes.begin() + static_cast<std::ptrdiff_t>(archiveStart)))
        << "the archive begins at the first even offset after the front";
    // The whole book is shorter than the fixed start of plain books, so its archive cannot have
    // been placed there.
    EXPECT_LT(compactBytes.size(), 380000u);
    Bytes plainBytes = ReadAll(plain.Path());
    EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), plainBytes.begin()));
    EXPECT_TRUE(std::equal(marker.begin(), marker.end(), plainBytes.begin() + 380000));

    Book book = OpenBook(compact.Path());
    ASSERT_TRUE(book.ArchiveFound);
    EXPECT_EQ(book.Layout.ScanStart, static_cast<int32_t>(archiveStart));
    EXPECT_EQ(ReadEntryToStream(book, 0), Bytes(5000, 'a'));
    Book plainBook = OpenBook(plain.Path());
    ASSERT_TRUE(plainBook.ArchiveFound);
    EXPECT_EQ(plainBook.Layout.ScanStart, 380000);
    EXPECT_EQ(ReadEntryToStream(plainBook, 0), Bytes(5000, 'a'));
}

// A compact book in the layout written before the archive followed the
// front: the launcher, the viewer as one zstd frame behind "QuireVw1", zeros
// up to offset 380,000 (or none, behind a front reaching past it), then the
// archive.
Bytes OldLayoutCompactBook(const Bytes& launcher, const Bytes& viewer, const Bytes& archive)
{
    // ZSTD_compressBound gives the room for the worst case. The buffer is then cut to the bytes
    // really written, because the header records frame.size() as the compressed length.
    Bytes frame(ZSTD_compressBound(viewer.size()));
    size_t stored = ZSTD_compress(frame.data(), frame.size(), viewer.data(), viewer.size(), 19);
    EXPECT_FALSE(ZSTD_isError(stored));
    frame.resize(stored);
    Bytes book = launcher;
    unsigned char header[PayloadHeaderSize];
    std::memcpy(header, "QuireVw1", 8);
    StoreLittleEndian64(header + 8, frame.size());
    StoreLittleEndian64(header + 16, viewer.size());
    book.insert(book.end(), header, header + sizeof header);
    book.insert(book.end(), frame.begin(), frame.end());
    // A front ending at 200,000 is padded to 380,000, while one ending at 400,101 is kept and gets
    // a single zero to reach 400,102.
    size_t archiveStart = std::max<size_t>(380000, book.size());
    book.resize(archiveStart + archiveStart % 2, 0);
    book.insert(book.end(), archive.begin(), archive.end());
    return book;
}

TEST(ViewerFront, CompactBooksOfTheEarlierLayoutStillOpen)
{
    Bytes launcher = TinyElf(ELFCLASS64, 4, 300);
    Bytes entry = ViewerLike(70000);
    struct Case {
        const char* Name;
        Bytes Viewer;
    } cases[] = {
        { "a small viewer, padded to 380,000", ViewerLike(300000) },
        { "a viewer compressing to more than 380,000, no padding", RandomLike(400001) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        test::TempFile current("current");
        BookWriter writer(9);
        writer.SetViewer(c.Viewer, "viewer");
        writer.SetLauncher(launcher, "launcher");
        writer.SetOption("StartPage", "/a.html");
        writer.SetFormat(BookFormat::Compact);
        writer.AddEntry({ "/a.html", entry });
        writer.AddEntry({ "/b.txt", Bytes(3000, 'b') });
        writer.Write(current.Path());
        Bytes bytes = ReadAll(current.Path());
        Book now = OpenBook(current.Path());
        // Everything from the window on is placed relative to it, so the
        // same archive behind the earlier front is the earlier book.
        Bytes archive(bytes.begin() + now.Layout.ScanStart, bytes.end());

        test::TempFile old("old");
        Bytes oldBytes = OldLayoutCompactBook(launcher, c.Viewer, archive);
        old.Write(oldBytes);
        Book book = OpenBook(old.Path());
        ASSERT_TRUE(book.ArchiveFound);
        EXPECT_EQ(book.Format, BookFormat::Compact);
        // Has to hold before the reads below, which use entry numbers 0 and 1.
        ASSERT_EQ(book.EntryCount(), 2u);
        EXPECT_EQ(ReadEntryToStream(book, 0), entry);
        EXPECT_EQ(ReadEntryToStream(book, 1), Bytes(3000, 'b'));
        EXPECT_EQ(book.Options.Text("StartPage"), "/a.html");
        // The window now starts where the old front ends, at or before the archive.
        size_t frontEnd = launcher.size() + PayloadHeaderSize + LoadLittleEndian64(oldBytes.data() + launcher.size() + 8);
        // The stored length is read from offset 8 of the old header. For the small viewer this
        // start lies before 380,000, so opening the book has to get past the zeros in between to
        // find the archive.
        EXPECT_EQ(book.Layout.ScanStart, static_cast<int32_t>(frontEnd + frontEnd % 2));
        // Both files end with the same archive, so an entry moves by exactly the difference in
        // file size. If the old file is the smaller one, the unsigned subtraction wraps and the
        // cast turns it back into the negative difference.
        EXPECT_EQ(book.EntryFileOffset(1) - now.EntryFileOffset(1),
            static_cast<int64_t>(oldBytes.size() - bytes.size()));
    }
}

// The front's header is checked against the file before any of it is
// trusted: a header naming lengths past the file or past every limit is
// refused with a message; anything after the launcher that is no viewer
// header makes the file an ordinary one, read at the fixed start.
TEST(ViewerFront, ADamagedFrontIsRefusedWithAMessageOrReadAsNoCompactFront)
{
    Bytes launcher = TinyElf(ELFCLASS64, 4, 300);
    test::TempFile good("good");
    BookWriter writer(3);
    writer.SetViewer(ViewerLike(100000), "viewer");
    writer.SetLauncher(launcher, "launcher");
    writer.SetOption("StartPage", "/a.html");
    writer.SetFormat(BookFormat::Compact);
    writer.AddEntry({ "/a.html", Bytes(2000, 'a') });
    writer.Write(good.Path());
    Bytes bytes = ReadAll(good.Path());
    // The launcher's length is also the offset of the viewer's header, so the cases below reach
    // the compressed length at header + 8 and the viewer's length at header + 16.
    size_t header = launcher.size();
    // Writes eight bytes, which also suits e_shoff, a 64-bit little-endian field in this launcher.
    auto setNumber = [&](Bytes& b, size_t at, uint64_t value) { StoreLittleEndian64(b.data() + at, value); };

    struct Case {
        const char* Name;
        std::function<void(Bytes&)> Damage;
        const char* Message; // null: opens as a file with no compact front
    } cases[] = {
        { "compressed length past the end", [&](Bytes& b) { setNumber(b, header + 8, b.size()); },
            "the viewer it carries reaches past the end of the file" },
        { "compressed length of zero", [&](Bytes& b) { setNumber(b, header + 8, 0); }, "impossible size" },
        { "compressed length of 2^63", [&](Bytes& b) { setNumber(b, header + 8, uint64_t { 1 } << 63); },
            "impossible size" },
        { "viewer length past the cap", [&](Bytes& b) { setNumber(b, header + 16, uint64_t { 65 } << 20); },
            "impossible size" },
        { "viewer length of 2^64 - 1", [&](Bytes& b) { setNumber(b, header + 16, ~uint64_t { 0 }); },
            "impossible size" },
        { "cut inside the compressed viewer", [&](Bytes& b) { b.resize(header + 5000); },
            "the viewer it carries reaches past the end of the file" },
        { "cut inside the header", [&](Bytes& b) { b.resize(header + 10); }, nullptr },
        { "another magic", [&](Bytes& b) { b[header + 7] = '9'; }, nullptr },
        { "a section table past the end", [&](Bytes& b) { setNumber(b, offsetof(Elf64_Ehdr, e_shoff), b.size()); },
            nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Damage changes a fresh copy, so no case sees what an earlier one did.
        Bytes damaged = bytes;
        c.Damage(damaged);
        test::TempFile file("damaged");
        file.Write(damaged);
        if (c.Message) {
            try {
                OpenBook(file.Path());
                ADD_FAILURE() << "no error";
            } catch (const BookError& error) {
                std::string message = error.what();
                // The message has to begin with the path, so that a reader can tell which book was
                // refused.
                EXPECT_TRUE(message.starts_with(file.Path() + ": ")) << message;
                EXPECT_NE(message.find(c.Message), std::string::npos) << message;
            }
        } else {
            Book book = OpenBook(file.Path());
            // With the magic, the header or the section table unusable, the compact front is not
            // recognised and the start falls back to the plain one. That is no error, so OpenBook
            // returns a book without an archive instead of throwing.
            EXPECT_EQ(book.Layout.ScanStart, 380000);
            EXPECT_FALSE(book.ArchiveFound) << "the file is too short for a window at the fixed start";
        }
    }
}

}
}
