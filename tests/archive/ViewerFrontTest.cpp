#include "Book.h"
#include "BookWriter.h"
#include "RawArchive.h"
#include "ViewerFront.h"
#include "ViewerPayload.h"

#include <elf.h>
#include <gtest/gtest.h>
#include <zstd.h>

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
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(i % 64 < 40 ? "\x48\x89\xe5\x41\x57\x41\x56\xc3"[i % 8] : state >> 24);
    }
    return bytes;
}

TEST(ViewerFront, FindsTheEndOfAnElfFileByItsSectionTable)
{
    EXPECT_EQ(ElfFileEnd(TinyElf(ELFCLASS64, 5, 100)), 64u + 100u + 5u * 64u);
    EXPECT_EQ(ElfFileEnd(TinyElf(ELFCLASS32, 3, 10)), 52u + 10u + 3u * 40u);
    Bytes cut = TinyElf(ELFCLASS64, 5, 100);
    cut.pop_back();
    EXPECT_EQ(ElfFileEnd(cut), 0u) << "a table past the end of the bytes";
    Bytes notElf = TinyElf(ELFCLASS64, 5, 100);
    notElf[1] = 'X';
    EXPECT_EQ(ElfFileEnd(notElf), 0u);
    EXPECT_EQ(ElfFileEnd(Bytes(10, 0x7f)), 0u);
}

TEST(ViewerFront, IsTheLauncherThenTheHeaderThenOneCheckedFrameOfTheViewer)
{
    Bytes launcher = TinyElf(ELFCLASS64, 4, 300);
    Bytes viewer = ViewerLike(200000);
    Bytes front = BuildViewerFront(launcher, viewer, "launcher", "viewer");

    ASSERT_GT(front.size(), launcher.size() + PayloadHeaderSize);
    EXPECT_TRUE(std::equal(launcher.begin(), launcher.end(), front.begin()));
    const unsigned char* header = front.data() + launcher.size();
    EXPECT_EQ(std::memcmp(header, PayloadMagic, sizeof PayloadMagic), 0);
    uint64_t stored = LoadLittleEndian64(header + 8);
    EXPECT_EQ(LoadLittleEndian64(header + 16), viewer.size());
    ASSERT_EQ(launcher.size() + PayloadHeaderSize + stored, front.size());
    EXPECT_LT(stored, viewer.size() / 2) << "the viewer is stored compressed";

    const unsigned char* frame = header + PayloadHeaderSize;
    EXPECT_EQ(ZSTD_getFrameContentSize(frame, stored), viewer.size());
    EXPECT_TRUE(frame[4] & 0x04) << "the frame ends with a checksum";
    Bytes back(viewer.size());
    EXPECT_EQ(ZSTD_decompress(back.data(), back.size(), frame, stored), viewer.size());
    EXPECT_EQ(back, viewer);

    EXPECT_EQ(BuildViewerFront(launcher, viewer, "launcher", "viewer"), front) << "the same inputs, the same bytes";
}

TEST(ViewerFront, RefusesALauncherThatWouldNotFindItsViewer)
{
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
            EXPECT_NE(std::string(error.what()).find(c.Message), std::string::npos) << c.Name << ": " << error.what();
        }
    }
}

Bytes ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The writer puts the launcher's front before compact books only; a plain
// book keeps the viewer itself in front, as every reader of plain books expects.
TEST(ViewerFront, BeginsCompactBooksButNotPlainOnes)
{
    Bytes launcher = TinyElf(ELFCLASS64, 4, 300);
    Bytes viewer = ViewerLike(300000);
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
    ASSERT_GT(compactBytes.size(), 380000u);
    EXPECT_TRUE(std::equal(front.begin(), front.end(), compactBytes.begin()));
    EXPECT_TRUE(std::all_of(compactBytes.begin() + static_cast<std::ptrdiff_t>(front.size()),
        compactBytes.begin() + 380000, [](uint8_t b) { return b == 0; }))
        << "padding up to the archive window";
    Bytes plainBytes = ReadAll(plain.Path());
    EXPECT_TRUE(std::equal(viewer.begin(), viewer.end(), plainBytes.begin()));

    Book book = OpenBook(compact.Path());
    ASSERT_TRUE(book.ArchiveFound);
    EXPECT_EQ(ReadEntryToStream(book, 0), Bytes(5000, 'a'));
}

}
}
