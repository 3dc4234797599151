#pragma once

// The variable-length numbers the index's postings are written in: seven
// bits a byte, low bits first, the top bit set on every byte but the last.

#include <cstdint>
#include <vector>

namespace quire::search {

// The page a word has not been seen on yet; the first page delta counts from it.
inline constexpr uint32_t NoPage = UINT32_MAX;

inline void AppendVarint(std::vector<uint8_t>& out, uint32_t value)
{
    while (value >= 0x80) {
        out.push_back(static_cast<uint8_t>(value | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<uint8_t>(value));
}

inline uint32_t ReadVarint(const uint8_t*& at)
{
    uint32_t value = *at & 0x7F;
    unsigned shift = 7;
    while (*at++ & 0x80) {
        value |= static_cast<uint32_t>(*at & 0x7F) << shift;
        shift += 7;
    }
    return value;
}

}
