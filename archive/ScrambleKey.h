#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quire {

inline constexpr size_t ScrambleKeyLength = 5000;
// Only the first 2,000 key values take part; the key repeats every 2,000 bytes.
inline constexpr size_t ScramblePeriod = 2000;

// Whether the operations stop at a zero byte: only while the mode is Options.
// Unset stands for the empty text the mode holds before start-up sets it.
enum class ScrambleMode {
    Unset,
    Options,
    Data,
};

// The memory stream an entry is read into; whoever asked for the read owns it.
using EntryStream = std::vector<uint8_t>;

class ScrambleKey {
public:
    ScrambleKey();

    // Seeds the shared generator with the seed and draws 5,000 values modulo 20.
    static ScrambleKey FromSeed(int seed);

    uint8_t operator[](size_t position) const { return m_values[position]; }

    // The key line laid out twice, so 2,000 values run contiguously from any
    // position below 2,000: the data path never wraps inside its inner loop.
    const uint8_t* LineFrom(size_t position) const { return m_line.data() + position; }

private:
    std::array<uint8_t, ScrambleKeyLength> m_values {};
    std::array<uint8_t, 2 * ScramblePeriod> m_line {};
};

// The seed is the decimal number the last two bytes of the book spell; a byte
// that is not a digit ends it, and no digit at all gives 0.
int SeedFromTrailer(uint8_t first, uint8_t second);

// Each returns how many bytes it processed: fewer than count only in Options
// mode, where it stops before the first zero byte. Every call starts at key
// position 0.
size_t UnscrambleBuffer(const ScrambleKey&, ScrambleMode, uint8_t* bytes, size_t count);
size_t ScrambleBuffer(const ScrambleKey&, ScrambleMode, uint8_t* bytes, size_t count);
size_t UnscrambleStream(const ScrambleKey&, ScrambleMode, EntryStream&, size_t count);

// Data-mode unscrambling of a piece of an entry that starts entryOffset bytes
// into the entry: the key position follows the entry, not the piece.
void UnscrambleEntryPiece(const ScrambleKey&, uint8_t* bytes, size_t count, uint64_t entryOffset);
void ScrambleEntryPiece(const ScrambleKey&, uint8_t* bytes, size_t count, uint64_t entryOffset);

// The plain byte loop the fast paths must match bit for bit; kept for tests
// and for the benchmark that measures the difference.
size_t UnscrambleBufferByteLoop(const ScrambleKey&, ScrambleMode, uint8_t* bytes, size_t count);

}
