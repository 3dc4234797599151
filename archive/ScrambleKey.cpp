/*
 * Builds a key from a small seed and adds it to bytes to scramble them, or subtracts it to
 * unscramble, both modulo 256, so one undoes the other. Data mode works in long runs over the
 * key's doubled line, while Options mode goes byte by byte because it must stop at a zero. The
 * public functions differ only in the sign, the mode and the key position they start from.
 */
#include "ScrambleKey.h"

#include "Random.h"

#include <algorithm>

namespace quire {

namespace {

// Entries are unscrambled at the speed pages are served, so the data path
// takes the processor's widest subtraction when it has one.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__)
#define QUIRE_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QUIRE_WIDEST_VECTORS
#endif

// Plain loops over a run of the key line: the compiler turns them into wide
// additions and subtractions.
QUIRE_WIDEST_VECTORS void AddLine(uint8_t* __restrict out, const uint8_t* __restrict line, size_t count)
{
    // __restrict promises that the two ranges do not overlap, so out must never point into the
    // key.
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(out[i] + line[i]);
}

QUIRE_WIDEST_VECTORS void SubtractLine(uint8_t* __restrict out, const uint8_t* __restrict line, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(out[i] - line[i]);
}

// Whole periods at a time with the key line. Sign +1 scrambles, -1 unscrambles.
template<int Sign>
void ApplyDataMode(const ScrambleKey& key, uint8_t* bytes, size_t count, size_t keyPosition)
{
    // keyPosition must be below ScramblePeriod, or the subtraction wraps around. The first run
    // goes to the end of the period and later ones start at 0: 3,000 bytes from position 1,500
    // take runs of 500, 2,000 and 500.
    while (count > 0) {
        size_t run = std::min(count, ScramblePeriod - keyPosition);
        if constexpr (Sign > 0)
            AddLine(bytes, key.LineFrom(keyPosition), run);
        else
            SubtractLine(bytes, key.LineFrom(keyPosition), run);
        bytes += run;
        count -= run;
        keyPosition = 0;
    }
}

template<int Sign>
size_t ApplyOptionsMode(const ScrambleKey& key, uint8_t* bytes, size_t count)
{
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        if (k == ScramblePeriod)
            k = 0;
        // Tests the byte before it is changed, so the zero stays as it is and the result is its
        // index.
        if (bytes[i] == 0)
            return i;
        if constexpr (Sign > 0)
            bytes[i] = static_cast<uint8_t>(bytes[i] + key[k]);
        else
            bytes[i] = static_cast<uint8_t>(bytes[i] - key[k]);
        ++k;
    }
    return count;
}

template<int Sign>
size_t Apply(const ScrambleKey& key, ScrambleMode mode, uint8_t* bytes, size_t count)
{
    if (mode == ScrambleMode::Options)
        return ApplyOptionsMode<Sign>(key, bytes, count);
    ApplyDataMode<Sign>(key, bytes, count, 0);
    return count;
}

}

ScrambleKey::ScrambleKey() = default;

ScrambleKey ScrambleKey::FromSeed(int seed)
{
    ScrambleKey key;
    PseudoRandom generator(static_cast<uint32_t>(seed));
    // Gives values from 0 to 19. The order of the draws is part of the format: one draw more or
    // fewer before a position changes every value after it.
    for (auto& value : key.m_values)
        value = static_cast<uint8_t>(generator.Next() % 20);
    // Must follow the draws, since it copies them: line positions 0 and 2,000 both hold value 0.
    for (size_t i = 0; i < key.m_line.size(); ++i)
        key.m_line[i] = key.m_values[i % ScramblePeriod];
    return key;
}

// Gives 0 to 99: "4" and "2" make 42, "7" and "x" make 7, and "x" and "7" make 0, as the second
// byte is not looked at.
int SeedFromTrailer(uint8_t first, uint8_t second)
{
    auto isDigit = [](uint8_t b) { return b >= '0' && b <= '9'; };
    if (!isDigit(first))
        return 0;
    if (!isDigit(second))
        return first - '0';
    return (first - '0') * 10 + (second - '0');
}

size_t UnscrambleBuffer(const ScrambleKey& key, ScrambleMode mode, uint8_t* bytes, size_t count)
{
    return Apply<-1>(key, mode, bytes, count);
}

size_t ScrambleBuffer(const ScrambleKey& key, ScrambleMode mode, uint8_t* bytes, size_t count)
{
    return Apply<+1>(key, mode, bytes, count);
}

size_t UnscrambleStream(const ScrambleKey& key, ScrambleMode mode, EntryStream& stream, size_t count)
{
    // A count beyond the stream's end is cut to its size, so the result can be smaller than count
    // in any mode.
    return UnscrambleBuffer(key, mode, stream.data(), std::min(count, stream.size()));
}

void UnscrambleEntryPiece(const ScrambleKey& key, uint8_t* bytes, size_t count, uint64_t entryOffset)
{
    // A piece starting 4,500 bytes into its entry begins at key position 500, so pieces may be
    // unscrambled in any order and size.
    ApplyDataMode<-1>(key, bytes, count, static_cast<size_t>(entryOffset % ScramblePeriod));
}

void ScrambleEntryPiece(const ScrambleKey& key, uint8_t* bytes, size_t count, uint64_t entryOffset)
{
    ApplyDataMode<+1>(key, bytes, count, static_cast<size_t>(entryOffset % ScramblePeriod));
}

// Takes the key from its drawn values rather than the doubled line, wrapping and testing the mode
// at every byte, so it shares no loop with the fast paths.
size_t UnscrambleBufferByteLoop(const ScrambleKey& key, ScrambleMode mode, uint8_t* bytes, size_t count)
{
    size_t k = 0;
    for (size_t i = 0; i < count; ++i) {
        if (k == ScramblePeriod)
            k = 0;
        if (mode == ScrambleMode::Options && bytes[i] == 0)
            return i;
        bytes[i] = static_cast<uint8_t>(bytes[i] - key[k]);
        ++k;
    }
    return count;
}

}
