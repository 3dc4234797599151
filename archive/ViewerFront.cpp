#include "ViewerFront.h"

#include "BookWriter.h"
#include "ViewerPayload.h"

#include <elf.h>
#include <zstd.h>

#include <cstring>
#include <memory>

namespace quire {

namespace {

template <typename Header>
uint64_t SectionTableEnd(const std::vector<uint8_t>& program)
{
    if (program.size() < sizeof(Header))
        return 0;
    Header header;
    std::memcpy(&header, program.data(), sizeof header);
    uint64_t table = uint64_t { header.e_shnum } * header.e_shentsize;
    if (header.e_shoff == 0 || header.e_shoff > program.size() || table > program.size() - header.e_shoff)
        return 0;
    return header.e_shoff + table;
}

}

uint64_t ElfFileEnd(const std::vector<uint8_t>& program)
{
    if (program.size() < EI_NIDENT || std::memcmp(program.data(), ELFMAG, SELFMAG) != 0
        || program[EI_DATA] != ELFDATA2LSB)
        return 0;
    if (program[EI_CLASS] == ELFCLASS64)
        return SectionTableEnd<Elf64_Ehdr>(program);
    if (program[EI_CLASS] == ELFCLASS32)
        return SectionTableEnd<Elf32_Ehdr>(program);
    return 0;
}

std::vector<uint8_t> BuildViewerFront(const std::vector<uint8_t>& launcher, const std::vector<uint8_t>& viewer,
    const std::string& launcherName, const std::string& viewerName)
{
    uint64_t end = ElfFileEnd(launcher);
    if (end == 0)
        throw PackError("the launcher " + launcherName + " is not an ELF program with a section table");
    if (end != launcher.size())
        throw PackError("the launcher " + launcherName + " is " + std::to_string(launcher.size())
            + " bytes, but its ELF header ends it at " + std::to_string(end)
            + "; it would not find the viewer behind it (is it stripped?)");
    if (viewer.empty())
        throw PackError("the viewer file " + viewerName + " is empty");
    if (viewer.size() > MaxPayloadViewerBytes)
        throw PackError("the viewer file " + viewerName + " is " + std::to_string(viewer.size())
            + " bytes; a book carries a viewer of at most " + std::to_string(MaxPayloadViewerBytes));

    std::unique_ptr<ZSTD_CCtx, decltype(&ZSTD_freeCCtx)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    if (!context)
        throw PackError("not enough memory to compress the viewer");
    // One thread and fixed settings: the same viewer gives the same bytes, so packs stay reproducible.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, 19);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_contentSizeFlag, 1);
    std::vector<uint8_t> frame(ZSTD_compressBound(viewer.size()));
    size_t stored = ZSTD_compress2(context.get(), frame.data(), frame.size(), viewer.data(), viewer.size());
    if (ZSTD_isError(stored))
        throw PackError("cannot compress the viewer file " + viewerName + ": " + ZSTD_getErrorName(stored));
    frame.resize(stored);

    std::vector<uint8_t> front(launcher);
    unsigned char header[PayloadHeaderSize];
    std::memcpy(header, PayloadMagic, sizeof PayloadMagic);
    StoreLittleEndian64(header + 8, frame.size());
    StoreLittleEndian64(header + 16, viewer.size());
    front.insert(front.end(), header, header + sizeof header);
    front.insert(front.end(), frame.begin(), frame.end());
    return front;
}

}
