#include "ViewerFront.h"

#include "BookWriter.h"
#include "ViewerPayload.h"

#include <lzma.h>

#include <algorithm>
#include <cstring>

namespace quire {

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

    // The x86 filter turns call targets into absolute addresses, which
    // repeat; LZMA2 then takes the viewer as a whole. Literal context of one
    // bit and no position bits suit machine code best. The dictionary is no
    // larger than the viewer: the launcher's decoder allocates what the
    // stream declares. One thread and fixed settings give the same bytes for
    // the same viewer, so packs stay reproducible.
    lzma_options_lzma lzma {};
    if (lzma_lzma_preset(&lzma, 9 | LZMA_PRESET_EXTREME))
        throw PackError("cannot set up the compression of the viewer");
    lzma.dict_size = static_cast<uint32_t>(std::max<size_t>(LZMA_DICT_SIZE_MIN, viewer.size()));
    lzma.lc = 1;
    lzma.lp = 0;
    lzma.pb = 0;
    lzma_filter filters[] = {
        { LZMA_FILTER_X86, nullptr },
        { LZMA_FILTER_LZMA2, &lzma },
        { LZMA_VLI_UNKNOWN, nullptr },
    };
    std::vector<uint8_t> frame(lzma_stream_buffer_bound(viewer.size()));
    size_t stored = 0;
    lzma_ret result = lzma_stream_buffer_encode(
        filters, LZMA_CHECK_CRC32, nullptr, viewer.data(), viewer.size(), frame.data(), &stored, frame.size());
    if (result != LZMA_OK)
        throw PackError("cannot compress the viewer file " + viewerName + " (liblzma error " + std::to_string(result) + ")");
    frame.resize(stored);
    // The readers refuse a header giving more; a viewer never comes near it.
    if (stored > MaxPayloadStoredBytes(viewer.size()))
        throw PackError("the viewer file " + viewerName + " does not compress");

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
