#pragma once

// The variable-length numbers the index's postings are written in (seven
// bits a byte, low bits first, the top bit set on every byte but the last),
// and one page of a word's postings: the page delta and how often the word
// stands in each field there (see IndexBuilder.cpp).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quire::search {

// Text past a gigabyte of one page is not searched.
inline constexpr size_t MaxIndexedOffset = size_t { 1 } << 30;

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

// The counts of a word on a page, by field: title, headings, the rest of the body.
using FieldCounts = std::array<uint32_t, 3>;

inline void AppendPosting(std::vector<uint8_t>& out, uint32_t pageDelta, const FieldCounts& counts)
{
    // Most words of most pages stand once in the body: one bit says so.
    bool once = counts[0] == 0 && counts[1] == 0 && counts[2] == 1;
    AppendVarint(out, (pageDelta << 1) | (once ? 1u : 0u));
    if (once)
        return;
    AppendVarint(out, (counts[2] << 2) | (counts[1] ? 2u : 0u) | (counts[0] ? 1u : 0u));
    if (counts[1])
        AppendVarint(out, counts[1] - 1);
    if (counts[0])
        AppendVarint(out, counts[0] - 1);
}

// Reads one page of postings that were checked as the index was read.
inline uint32_t ReadPosting(const uint8_t*& at, FieldCounts& counts)
{
    uint32_t head = ReadVarint(at);
    if (head & 1) {
        counts = { 0, 0, 1 };
        return head >> 1;
    }
    uint32_t fields = ReadVarint(at);
    counts = { 0, 0, fields >> 2 };
    if (fields & 2)
        counts[1] = ReadVarint(at) + 1;
    if (fields & 1)
        counts[0] = ReadVarint(at) + 1;
    return head >> 1;
}

}
