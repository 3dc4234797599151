#pragma once

// The compressed viewer a compact book carries behind its launcher: right
// after the launcher's own ELF file (its section table ends it) comes this
// header, then one zstd frame, with its checksum, of the viewer program.
//
//   8 bytes  PayloadMagic
//   8 bytes  the frame's length, little-endian
//   8 bytes  the viewer's length, little-endian
//
// Shared by the packer, which writes it, and the launcher, which reads it
// with nothing but the C library.

#include <stddef.h>
#include <stdint.h>

namespace quire {

inline constexpr char PayloadMagic[8] = { 'Q', 'u', 'i', 'r', 'e', 'V', 'w', '1' };
inline constexpr size_t PayloadHeaderSize = 24;
// No viewer comes near this; a larger number is a damaged header.
inline constexpr uint64_t MaxPayloadViewerBytes = uint64_t { 64 } << 20;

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

}
