#pragma once

// The compressed viewer a compact book carries behind its launcher: right
// after the launcher's own ELF file (its section table ends it) comes this
// header, then the viewer program compressed, with a check.
//
//   8 bytes  the magic: PayloadMagic (an xz stream, x86 filter and LZMA2,
//            which the packer writes) or PayloadMagicZstd (one zstd frame,
//            which books made before carry)
//   8 bytes  the compressed length, little-endian
//   8 bytes  the viewer's length, little-endian
//
// Shared by the packer, which writes it, the book reader, which finds the
// archive window behind it, and the launcher, which reads it with nothing
// but the C library.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace quire {

inline constexpr char PayloadMagic[8] = { 'Q', 'u', 'i', 'r', 'e', 'V', 'w', '2' };
inline constexpr char PayloadMagicZstd[8] = { 'Q', 'u', 'i', 'r', 'e', 'V', 'w', '1' };
inline constexpr size_t PayloadHeaderSize = 24;
// No viewer comes near this; a larger number is a damaged header.
inline constexpr uint64_t MaxPayloadViewerBytes = uint64_t { 64 } << 20;
// Where a launcher's ELF file may end at most; real ones end within 64 KB.
inline constexpr uint64_t MaxLauncherBytes = uint64_t { 1 } << 20;

// The most a compressed viewer of viewerSize bytes may take: more than
// either compressor ever writes for bytes that do not shrink.
inline constexpr uint64_t MaxPayloadStoredBytes(uint64_t viewerSize)
{
    return viewerSize + viewerSize / 64 + 4096;
}

inline void StoreLittleEndian64(unsigned char* into, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        into[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline uint64_t LoadLittleEndian64(const unsigned char* from)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | from[i];
    return value;
}

inline bool IsPayloadMagic(const unsigned char* bytes)
{
    return memcmp(bytes, PayloadMagic, sizeof PayloadMagic) == 0
        || memcmp(bytes, PayloadMagicZstd, sizeof PayloadMagicZstd) == 0;
}

}
