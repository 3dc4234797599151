/*
 * Finds where the compressed viewer at the front of a book ends. The launcher's length comes from
 * its ELF header, taking the section header table as the last thing in it; the payload header is
 * then read at that offset. Until the payload magic matches, a mismatch gives nullopt; after it,
 * impossible sizes throw BookError.
 */
#include "BookFront.h"

#include "Book.h"
#include "BookError.h"
#include "ViewerPayload.h"

#include <elf.h>

#include <cstring>

namespace quire {

namespace {

template <typename Header>
uint64_t SectionTableEnd(std::span<const uint8_t> bytes, uint64_t fileSize)
{
    if (bytes.size() < sizeof(Header))
        return 0;
    Header header;
    std::memcpy(&header, bytes.data(), sizeof header);
    uint64_t table = uint64_t { header.e_shnum } * header.e_shentsize;
    // Subtracting keeps a huge e_shoff from wrapping the sum. With a 1000-byte file, e_shoff 900
    // and two 64-byte entries, 128 exceeds the 100 left, so the result is 0.
    if (header.e_shoff == 0 || header.e_shoff > fileSize || table > fileSize - header.e_shoff)
        return 0;
    return header.e_shoff + table;
}

}

uint64_t ElfFileEnd(std::span<const uint8_t> header, uint64_t fileSize)
{
    if (header.size() < EI_NIDENT || std::memcmp(header.data(), ELFMAG, SELFMAG) != 0
        || header[EI_DATA] != ELFDATA2LSB)
        return 0;
    if (header[EI_CLASS] == ELFCLASS64)
        return SectionTableEnd<Elf64_Ehdr>(header, fileSize);
    if (header[EI_CLASS] == ELFCLASS32)
        return SectionTableEnd<Elf32_Ehdr>(header, fileSize);
    return 0;
}

uint64_t ElfFileEnd(const std::vector<uint8_t>& program)
{
    return ElfFileEnd(std::span<const uint8_t>(program), program.size());
}

std::optional<uint64_t> FindViewerPayloadEnd(const BookFile& file, uint64_t fileSize)
{
    // Has room for the larger 64-bit header; a shorter read is caught by the size checks in
    // ElfFileEnd.
    uint8_t elfHeader[sizeof(Elf64_Ehdr)] {};
    size_t got = file.ReadAt(elfHeader, sizeof elfHeader, 0);
    uint64_t launcherEnd = ElfFileEnd(std::span<const uint8_t>(elfHeader, got), fileSize);
    // ElfFileEnd never returns more than fileSize, so this subtraction cannot wrap.
    if (launcherEnd == 0 || launcherEnd > MaxLauncherBytes || fileSize - launcherEnd < PayloadHeaderSize)
        return std::nullopt;
    unsigned char header[PayloadHeaderSize];
    if (file.ReadAt(header, sizeof header, launcherEnd) != sizeof header || !IsPayloadMagic(header))
        return std::nullopt;

    uint64_t stored = LoadLittleEndian64(header + 8);
    uint64_t viewer = LoadLittleEndian64(header + 16);
    std::string where = "the header of the viewer it carries (at offset " + std::to_string(launcherEnd) + ")";
    if (viewer == 0 || viewer > MaxPayloadViewerBytes)
        throw BookError(where + " gives the viewer an impossible size, " + std::to_string(viewer) + " bytes");
    if (stored == 0 || stored > MaxPayloadStoredBytes(viewer))
        throw BookError(where + " gives the compressed viewer an impossible size, " + std::to_string(stored) + " bytes");
    // The payload header and stored bytes directly follow the launcher.
    uint64_t end = launcherEnd + PayloadHeaderSize + stored;
    if (end > fileSize)
        throw BookError("the book is truncated: the viewer it carries reaches past the end of the file");
    return end;
}

}
