/*
 * Pins down the scrambling that stored books depend on: the number generator, the key made from a
 * seed, the seed read from the trailer, and the buffer functions in each mode. Scrambling adds key
 * bytes and unscrambling subtracts them, modulo 256, with the key repeating every 2000 bytes. The
 * last test holds the fast functions to the plain byte loop, for whole buffers and for pieces.
 */
#include "Random.h"
#include "ScrambleKey.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>

namespace quire {
namespace {

TEST(ScrambleKey, GeneratorAndKeyAreFixedForEveryBookEverMade)
{
    // Changing either would make every existing book unreadable.
    PseudoRandom generator(42);
    EXPECT_EQ(generator.Next(), 14544);
    EXPECT_EQ(generator.Next(), 24056);
    EXPECT_EQ(generator.Next(), 29925);

    auto key = ScrambleKey::FromSeed(42);
    const int expected[] = { 4, 16, 5, 12, 10 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(key[i], expected[i]);
    for (size_t i = 0; i < ScrambleKeyLength; ++i)
        ASSERT_LT(key[i], 20);

    auto again = ScrambleKey::FromSeed(42);
    auto other = ScrambleKey::FromSeed(43);
    bool differs = false;
    for (size_t i = 0; i < ScrambleKeyLength; ++i) {
        ASSERT_EQ(key[i], again[i]);
        differs |= key[i] != other[i];
    }
    EXPECT_TRUE(differs);
}

TEST(ScrambleKey, SeedComesFromTheTrailerDigits)
{
    struct Case {
        uint8_t first, second;
        int seed;
    };
    // A second character that is no digit leaves the first digit alone as the seed ('7', 'x' gives
    // 7), while a first one that is no digit gives 0 whatever follows.
    const Case cases[] = { { '0', '7', 7 }, { '7', 'x', 7 }, { '4', '2', 42 }, { '9', '9', 99 }, { 'x', '7', 0 }, { 0, 0, 0 } };
    for (auto c : cases)
        EXPECT_EQ(SeedFromTrailer(c.first, c.second), c.seed) << c.first << c.second;
}

TEST(ScrambleKey, UnscramblingWrapsAndRepeatsEvery2000Bytes)
{
    auto key = ScrambleKey::FromSeed(42);
    // 19 is the largest key byte, so a stored 5 must wrap below zero: 5 - 19 + 256 = 242. The run
    // is made just long enough to end at that position.
    size_t position19 = 0;
    while (key[position19] != 19)
        ++position19;
    std::vector<uint8_t> run(position19 + 1, 0);
    run[position19] = 5;
    UnscrambleBuffer(key, ScrambleMode::Data, run.data(), run.size());
    EXPECT_EQ(run[position19], 242);

    // 4500 bytes pass the key's end twice. Byte 2000 uses key[0] again, so it becomes 100 - 4 =
    // 96, as byte 0 does.
    std::vector<uint8_t> entry(4500, 100);
    UnscrambleBuffer(key, ScrambleMode::Data, entry.data(), entry.size());
    for (size_t i = 0; i < entry.size(); ++i)
        ASSERT_EQ(entry[i], uint8_t(100 - key[i % 2000])) << "byte " << i;
}

TEST(ScrambleKey, OptionsModeStopsAtTheFirstZeroByte)
{
    auto key = ScrambleKey::FromSeed(42);
    std::vector<uint8_t> run = { 50, 60, 70, 0, 80, 90 };
    // The result counts the bytes before the zero. With key bytes 4, 16 and 5 they become 46, 44
    // and 65, and 80 and 90 stay as they were.
    EXPECT_EQ(UnscrambleBuffer(key, ScrambleMode::Options, run.data(), run.size()), 3u);
    EXPECT_EQ(run, (std::vector<uint8_t> { uint8_t(50 - key[0]), uint8_t(60 - key[1]), uint8_t(70 - key[2]), 0, 80, 90 }));

    for (auto mode : { ScrambleMode::Data, ScrambleMode::Unset }) {
        std::vector<uint8_t> zeros(4, 0);
        EXPECT_EQ(UnscrambleBuffer(key, mode, zeros.data(), zeros.size()), 4u);
        for (size_t k = 0; k < zeros.size(); ++k)
            EXPECT_EQ(zeros[k], uint8_t(0 - key[k]));
    }
}

TEST(ScrambleKey, ScrambleIsTheExactInverse)
{
    auto key = ScrambleKey::FromSeed(7);
    std::vector<uint8_t> plain(5000);
    // The values wrap from 255 to 0, so the run contains zero bytes, which data mode has to
    // scramble like the rest.
    std::iota(plain.begin(), plain.end(), uint8_t { 1 });
    auto data = plain;
    ScrambleBuffer(key, ScrambleMode::Data, data.data(), data.size());
    EXPECT_NE(data, plain);
    UnscrambleBuffer(key, ScrambleMode::Data, data.data(), data.size());
    EXPECT_EQ(data, plain);

    std::string text = "A title";
    std::vector<uint8_t> field(text.begin(), text.end());
    field.resize(100, 0);
    auto stored = field;
    ScrambleBuffer(key, ScrambleMode::Options, stored.data(), stored.size());
    EXPECT_TRUE(std::all_of(stored.begin() + 7, stored.end(), [](uint8_t b) { return b == 0; }));
    UnscrambleBuffer(key, ScrambleMode::Options, stored.data(), stored.size());
    EXPECT_EQ(stored, field);
}

TEST(ScrambleKey, FastPathsMatchTheByteLoopBitForBit)
{
    std::mt19937 random(1234);
    for (int seed : { 0, 42, 99 }) {
        auto key = ScrambleKey::FromSeed(seed);
        for (size_t length : { 0, 1, 15, 16, 17, 31, 1999, 2000, 2001, 4500, 65537, 1500001 }) {
            std::vector<uint8_t> plain(length);
            // About a quarter of the bytes are zero, so options mode meets its stopping point
            // early while the other modes must carry on past it.
            for (auto& b : plain)
                b = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random());
            for (auto mode : { ScrambleMode::Data, ScrambleMode::Options, ScrambleMode::Unset }) {
                auto reference = plain;
                auto fast = plain;
                size_t referenceCount = UnscrambleBufferByteLoop(key, mode, reference.data(), reference.size());
                EXPECT_EQ(UnscrambleBuffer(key, mode, fast.data(), fast.size()), referenceCount);
                ASSERT_EQ(fast, reference) << "seed " << seed << " length " << length;
            }
            // Piecewise at uneven cuts, as a streamed entry is read.
            auto reference = plain;
            UnscrambleBufferByteLoop(key, ScrambleMode::Data, reference.data(), reference.size());
            auto pieces = plain;
            size_t at = 0;
            // The cuts run 777, 2332, 1994 and so on, so the pieces start at 0, 777 and 3109,
            // mostly off the key's period. Adding 1 keeps a cut from being zero, which would stop
            // the loop from advancing.
            for (size_t cut = 777; at < pieces.size(); cut = cut * 3 % 5003 + 1) {
                size_t count = std::min(cut, pieces.size() - at);
                // The piece's offset in the entry sets its key position: the one at 3109 starts at
                // key[1109].
                UnscrambleEntryPiece(key, pieces.data() + at, count, at);
                at += count;
            }
            ASSERT_EQ(pieces, reference) << "pieces, length " << length;
        }
    }
}

}
}
