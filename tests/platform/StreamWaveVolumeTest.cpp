// The viewer's own output volume: the value kept exactly, remembered per
// user, and followed by every open stream as level and balance.

#include "GStreamerMediaPlayer.h"
#include "MediaTestSupport.h"
#include "StreamWaveVolume.h"

#include <gtest/gtest.h>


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
    // GLib reads $XDG_CONFIG_HOME once per process, and the toolkit has
    // already asked for it; the folder is whatever GLib says it is.
    EXPECT_EQ(StreamWaveVolume::DefaultPath(), std::string(g_get_user_config_dir()) + "/quire/volume.ini");
    EXPECT_EQ(StreamWaveVolume().Path(), StreamWaveVolume::DefaultPath());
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

class VolumeOnStreams : public ::testing::Test {
protected:
    VolumeOnStreams()
        : Volume(Folder.File("volume.ini"))
    {
    }

    // The level and balance the open stream has now.
    static std::pair<double, double> Applied(const GStreamerMediaPlayer& player)
    {
        double level = -1;
        g_object_get(player.Pipeline(), "volume", &level, nullptr);
        GstElement* balance
            = gst_bin_get_by_name(GST_BIN(player.Pipeline()), GStreamerMediaPlayer::BalanceElementName);
        gfloat panorama = -2;
        if (balance) {
            g_object_get(balance, "panorama", &panorama, nullptr);
            gst_object_unref(balance);
        }
        return { level, panorama };
    }

    static void ExpectApplied(const GStreamerMediaPlayer& player, uint32_t value)
    {
        auto [level, balance] = Applied(player);
        EXPECT_NEAR(level, StreamWaveVolume::Level(value), 1e-9);
        EXPECT_NEAR(balance, StreamWaveVolume::Balance(value), 1e-6);
    }

    TempFolder Folder;
    StreamWaveVolume Volume;
};

TEST_F(VolumeOnStreams, AStreamOpensAtTheVolumeInForce)
{
    Volume.Set(0x4000FFFFu);
    GStreamerMediaPlayer player(Volume);
    player.Open(CopyFixture(Folder, "sound.wav"));
    ExpectApplied(player, 0x4000FFFFu);
}

TEST_F(VolumeOnStreams, EveryOpenStreamFollowsEachChange)
{
    GStreamerMediaPlayer first(Volume);
    GStreamerMediaPlayer second(Volume);
    first.Open(CopyFixture(Folder, "sound.mp3"));
    second.Open(CopyFixture(Folder, "video.asf"));

    for (uint32_t value : { 0x0000FFFFu, 0xFFFF1000u, 0u, 0x80008000u }) {
        Volume.Set(value);
        ExpectApplied(first, value);
        ExpectApplied(second, value);
    }
    // The level reaches the sound itself while it plays.
    first.Play();
    EXPECT_TRUE(RunUntil([&] { return first.Position() > 200; }));
    ExpectApplied(first, 0x80008000u);
}

TEST_F(VolumeOnStreams, APlayerLeavesTheVolumeWhenItGoes)
{
    {
        GStreamerMediaPlayer player(Volume);
        EXPECT_FALSE(Volume.SignalChanged().empty());
    }
    EXPECT_TRUE(Volume.SignalChanged().empty());
    Volume.Set(0x1234u);
    EXPECT_EQ(Volume.Get(), 0x1234u);
}

}
}
