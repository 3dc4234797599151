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

// Counts are kept to within a factor of two: 0, 1, 2-3, 4-7, ... each
// class standing for its middle (the geometric mean of its ends). BM25
// saturates, so past a few occurrences the exact number barely moves a
// score, while the exact numbers took a third of the stored postings. A
// class is the count's bit width; the index keeps the classes only.
inline uint32_t CountClass(uint32_t count)
{
    return count == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(count));
}

inline constexpr uint32_t CountClasses = 33;

inline uint32_t CountOfClass(uint32_t countClass)
{
    static constexpr auto middles = [] {
        std::array<uint32_t, CountClasses> table {};
        for (uint32_t c = 1; c < CountClasses; ++c) {
            // The integer nearest the square root of low * high.
            uint64_t low = uint64_t { 1 } << (c - 1), high = (uint64_t { 1 } << c) - 1, product = low * high;
            uint64_t root = 0;
            for (uint64_t step = uint64_t { 1 } << 31; step; step >>= 1) {
                if ((root + step) * (root + step) <= product)
                    root += step;
            }
            table[c] = static_cast<uint32_t>(root * root + root < product ? root + 1 : root);
        }
        return table;
    }();
    return countClass < CountClasses ? middles[countClass] : 0;
}

// The count as the index keeps it: the middle of its class.
inline uint32_t KeptCount(uint32_t count)
{
    return CountOfClass(CountClass(count));
}

// Writes a number at `at` and moves it past.
inline void AppendVarintAt(uint8_t*& at, uint32_t value)
{
    while (value >= 0x80) {
        *at++ = static_cast<uint8_t>(value | 0x80);
        value >>= 7;
    }
    *at++ = static_cast<uint8_t>(value);
}

// Writes one page of postings at `at`, which has room for 20 bytes more (four
// numbers of five bytes at most), and moves it past.
inline void AppendPostingAt(uint8_t*& at, uint32_t pageDelta, const FieldCounts& counts)
{
    // Most words of most pages stand once in the body: one bit says so.
    bool once = counts[0] == 0 && counts[1] == 0 && counts[2] == 1;
    AppendVarintAt(at, (pageDelta << 1) | (once ? 1u : 0u));
    if (once)
        return;
    AppendVarintAt(at, (counts[2] << 2) | (counts[1] ? 2u : 0u) | (counts[0] ? 1u : 0u));
    if (counts[1])
        AppendVarintAt(at, counts[1] - 1);
    if (counts[0])
        AppendVarintAt(at, counts[0] - 1);
}

inline void AppendPosting(std::vector<uint8_t>& out, uint32_t pageDelta, const FieldCounts& counts)
{
    uint8_t posting[20];
    uint8_t* end = posting;
    AppendPostingAt(end, pageDelta, counts);
    out.insert(out.end(), posting, end);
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
