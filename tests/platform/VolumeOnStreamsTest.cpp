// Every open media stream follows the viewer's volume as level and balance,
// seen on the real GStreamer elements.

#include "GStreamerMediaPlayer.h"
#include "MediaTestSupport.h"
#include "StreamWaveVolume.h"

#include <gtest/gtest.h>

#include <utility>

namespace quire::testing {
namespace {

// Reads the volume and panorama back from live GStreamer pipelines and compares them with the
// level and balance computed from the packed value. The players in a test share the fixture's one
// volume object, so a single Set must reach each of them without a further call. The checks follow
// Set directly, with no main loop run between, so the change has to be applied before Set returns.
class VolumeOnStreams : public ::testing::Test {
protected:
    VolumeOnStreams()
        : Volume(Folder.File("volume.ini"))
    {
    }

    // The level and balance the open stream has now.
    static std::pair<double, double> Applied(const GStreamerMediaPlayer& player)
    {
        // Neither -1 here nor -2 below is a value a stream can have, so a property left unread
        // fails the comparison.
        double level = -1;
        g_object_get(player.Pipeline(), "volume", &level, nullptr);
        GstElement* balance
            = gst_bin_get_by_name(GST_BIN(player.Pipeline()), GStreamerMediaPlayer::BalanceElementName);
        gfloat panorama = -2;
        if (balance) {
            g_object_get(balance, "panorama", &panorama, nullptr);
            // The lookup by name returned a new reference.
            gst_object_unref(balance);
        }
        return { level, panorama };
    }

    static void ExpectApplied(const GStreamerMediaPlayer& player, uint32_t value)
    {
        auto [level, balance] = Applied(player);
        EXPECT_NEAR(level, StreamWaveVolume::Level(value), 1e-9);
        // Panorama is a float, hence the wider tolerance.
        EXPECT_NEAR(balance, StreamWaveVolume::Balance(value), 1e-6);
    }

    // Declared before Volume, whose constructor takes a path from it.
    TempFolder Folder;
    StreamWaveVolume Volume;
};

TEST_F(VolumeOnStreams, AStreamOpensAtTheVolumeInForce)
{
    // Left 0xFFFF, right 0x4000: level 1, balance about -0.75.
    Volume.Set(0x4000FFFFu);
    GStreamerMediaPlayer player(Volume);
    player.Open(FileMedia(CopyFixture(Folder, "sound.wav")));
    ExpectApplied(player, 0x4000FFFFu);
}

TEST_F(VolumeOnStreams, EveryOpenStreamFollowsEachChange)
{
    GStreamerMediaPlayer first(Volume);
    GStreamerMediaPlayer second(Volume);
    first.Open(FileMedia(CopyFixture(Folder, "sound.mp3")));
    second.Open(FileMedia(CopyFixture(Folder, "video.asf")));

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
        EXPECT_EQ(Volume.ListenerCount(), 1u);
    }
    EXPECT_EQ(Volume.ListenerCount(), 0u);
    // A listener left behind would be called here on a destroyed player.
    Volume.Set(0x1234u);
    EXPECT_EQ(Volume.Get(), 0x1234u);
}

}
}
