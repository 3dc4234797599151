// The viewer's own output volume: the value kept exactly, remembered per
// user, and split into the level and balance the streams follow.

#include "MediaTestSupport.h"
#include "StreamWaveVolume.h"

#include <gtest/gtest.h>

#include <vector>

namespace quire::testing {
namespace {

const uint32_t Values[] = { 0u, 1u, 0xFFFFFFFFu, 0x0000FFFFu, 0xFFFF0000u, 0x12345678u, 0xFBACFBACu, 0x80000001u };

class VolumeValue : public ::testing::TestWithParam<uint32_t> { };

TEST_P(VolumeValue, ReadsBackExactlyAndIsRememberedForTheNextRun)
{
    TempFolder folder;
    std::string path = folder.File("config/quire/volume.ini");
    {
        StreamWaveVolume volume(path);
        volume.Set(GetParam());
        EXPECT_EQ(volume.Get(), GetParam());
        volume.Save();
    }
    StreamWaveVolume nextRun(path);
    EXPECT_EQ(nextRun.Get(), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Volume, VolumeValue, ::testing::ValuesIn(Values));

TEST(StreamWaveVolume, IsFullOnBothChannelsWhenNothingIsStored)
{
    TempFolder folder;
    EXPECT_EQ(StreamWaveVolume(folder.File("none/volume.ini")).Get(), 0xFFFFFFFFu);

    std::string garbled = folder.File("volume.ini");
    WriteFile(garbled, "[Volume]\nWave=loud\n");
    EXPECT_EQ(StreamWaveVolume(garbled).Get(), 0xFFFFFFFFu);
    WriteFile(garbled, "[Volume]\nWave=4294967296\n");
    EXPECT_EQ(StreamWaveVolume(garbled).Get(), 0xFFFFFFFFu);
}

TEST(StreamWaveVolume, LivesInTheUsersConfigFolder)
{
    // GLib reads $XDG_CONFIG_HOME at its first use in the process, and nothing
    // else in this program asks for it.
    TempFolder folder;
    g_setenv("XDG_CONFIG_HOME", folder.Path().c_str(), TRUE);
    {
        StreamWaveVolume volume;
        volume.Set(0x00010002u);
        volume.Save();
    }
    std::string path = folder.File("quire/volume.ini");
    EXPECT_EQ(StreamWaveVolume::DefaultPath(), path);
    EXPECT_NE(ReadFile(path).find("Wave=65538"), std::string::npos);
    EXPECT_EQ(StreamWaveVolume().Get(), 0x00010002u);
}

// A drag of the volume bar sets many values; only the one saved is written.
TEST(StreamWaveVolume, SetTakesTheValueAndOnlySaveWritesIt)
{
    TempFolder folder;
    std::string path = folder.File("quire/volume.ini");
    StreamWaveVolume volume(path);
    std::vector<uint32_t> heard;
    volume.AddListener([&heard](uint32_t value) { heard.push_back(value); });
    volume.Set(0x10001000u);
    volume.Set(0x20002000u);
    EXPECT_EQ(volume.Get(), 0x20002000u);
    EXPECT_EQ(heard, (std::vector<uint32_t> { 0x10001000u, 0x20002000u }));
    EXPECT_FALSE(g_file_test(path.c_str(), G_FILE_TEST_EXISTS));

    volume.Save();
    EXPECT_EQ(StreamWaveVolume(path).Get(), 0x20002000u);
    volume.Set(0x30003000u);
    EXPECT_EQ(StreamWaveVolume(path).Get(), 0x20002000u);
}

// What each channel ends up with: the level, brought down on the quieter
// side by the balance, as a simple panorama does.
struct ChannelGains {
    double Left;
    double Right;
};

ChannelGains GainsOf(uint32_t value)
{
    double level = StreamWaveVolume::Level(value);
    double balance = StreamWaveVolume::Balance(value);
    return { level * (balance > 0 ? 1 - balance : 1), level * (balance < 0 ? 1 + balance : 1) };
}

TEST_P(VolumeValue, EachChannelGetsItsOwnShare)
{
    uint32_t value = GetParam();
    ChannelGains gains = GainsOf(value);
    EXPECT_NEAR(gains.Left, (value & 0xFFFF) / 65535.0, 1e-9);
    EXPECT_NEAR(gains.Right, (value >> 16) / 65535.0, 1e-9);
}

TEST(StreamWaveVolume, LevelIsTheLouderChannelAndBalanceLeansToIt)
{
    EXPECT_DOUBLE_EQ(StreamWaveVolume::Level(0xFFFFFFFFu), 1.0);
    EXPECT_DOUBLE_EQ(StreamWaveVolume::Level(0u), 0.0);
    EXPECT_DOUBLE_EQ(StreamWaveVolume::Balance(0x80008000u), 0.0);
    EXPECT_DOUBLE_EQ(StreamWaveVolume::Balance(0x0000FFFFu), -1.0); // right silent
    EXPECT_DOUBLE_EQ(StreamWaveVolume::Balance(0xFFFF0000u), 1.0); // left silent
    EXPECT_DOUBLE_EQ(StreamWaveVolume::Level(0x4000FFFFu), 1.0);
}

}
}
