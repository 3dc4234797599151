// The real media back end on real files of every media kind, made by
// GStreamer's own encoders, read through a stream as a book's entries are,
// with the picture in a real window.

#include "GlibOwners.h"
#include "GStreamerMediaPlayer.h"
#include "MediaTestSupport.h"

#include <gst/pbutils/pbutils.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <utility>
#include <vector>

namespace quire::testing {
namespace {

// True when the widget shows more than a black area on the screen: the test
// pictures are a white ball, or colour bars, on black.
bool ShowsAPicture(GtkWidget* widget)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    int width = gtk_widget_get_allocated_width(widget);
    int height = gtk_widget_get_allocated_height(widget);
    if (!window || width < 2 || height < 2)
        return false;
    GtkAllocation place;
    gtk_widget_get_allocation(widget, &place);
    int x = gtk_widget_get_has_window(widget) ? 0 : place.x;
    int y = gtk_widget_get_has_window(widget) ? 0 : place.y;
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, x, y, width, height);
    if (!shot)
        return false;
    int bright = 0;
    const guchar* pixels = gdk_pixbuf_read_pixels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot);
    int channels = gdk_pixbuf_get_n_channels(shot);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const guchar* pixel = pixels + row * stride + column * channels;
            if (pixel[0] + pixel[1] + pixel[2] > 3 * 96)
                ++bright;
        }
    g_object_unref(shot);
    return bright > width * height / 500;
}

class MediaPlayerTest : public ::testing::Test {
protected:
    MediaPlayerTest()
        : Volume(Folder.File("volume.ini"))
        , Player(Volume)
    {
        gtk_container_add(GTK_CONTAINER(Window), Display);
        gtk_window_set_default_size(GTK_WINDOW(Window), 720, 400);
        gtk_widget_show_all(Window);
        RunUntil([this] { return gtk_widget_get_mapped(Window); });
        Player.SetVideoArea(GTK_CONTAINER(Display));
    }
    ~MediaPlayerTest() override
    {
        Player.Close();
        gtk_widget_destroy(Window);
    }

    static size_t ChildCount(GtkWidget* container)
    {
        quire::OwnedList children(gtk_container_get_children(GTK_CONTAINER(container)));
        return g_list_length(children.Get());
    }

    // Opens a private copy of a generated file through a stream, so the test may delete it.
    std::string OpenCopy(const std::string& name)
    {
        std::string path = CopyFixture(Folder, name);
        Player.Open(FileMedia(path));
        return path;
    }

    bool RunsTo(int32_t position, int timeoutMs = 5000)
    {
        return RunUntil([&] { return Player.Position() >= position; }, timeoutMs);
    }

    TempFolder Folder;
    StreamWaveVolume Volume;
    GtkWidget* Window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* Display = gtk_event_box_new();
    GStreamerMediaPlayer Player;
};

class EveryMediaKind : public MediaPlayerTest, public ::testing::WithParamInterface<MediaKindCase> { };

TEST_P(EveryMediaKind, OpensAtItsStartWithItsNaturalSize)
{
    OpenCopy(GetParam().File);

    EXPECT_TRUE(Player.IsOpen());
    EXPECT_EQ(Player.Position(), 0);
    EXPECT_NEAR(Player.Length(), MediaLength, 100);
    EXPECT_EQ(Player.GetPictureRect(), GetParam().Natural);
    EXPECT_FALSE(Player.Playing());

    GtkWidget* picture = Player.Picture();
    if (GetParam().Natural == PictureRect {}) {
        EXPECT_EQ(picture, nullptr);
        return;
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(picture), Display);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(picture) == GetParam().Natural.Width; }));
    EXPECT_EQ(gtk_widget_get_allocated_height(picture), GetParam().Natural.Height);
    // The first frame is on the screen before anything plays.
    EXPECT_TRUE(RunUntil([&] { return ShowsAPicture(picture); }));
}

TEST_P(EveryMediaKind, PlaysSeeksStopsAndStartsAgainAfterTheEnd)
{
    OpenCopy(GetParam().File);

    // Playback keeps real time, with or without a sound output.
    gint64 started = g_get_monotonic_time();
    Player.Play();
    EXPECT_TRUE(Player.Playing());
    ASSERT_TRUE(RunsTo(400));
    int32_t wallMs = static_cast<int32_t>((g_get_monotonic_time() - started) / 1000);
    EXPECT_LE(Player.Position(), wallMs + 50);

    Player.SetPosition(1000);
    EXPECT_NEAR(Player.Position(), 1000, SeekTolerance);

    Player.Stop();
    EXPECT_EQ(Player.Position(), 0);
    EXPECT_FALSE(Player.Playing());
    RunFor(300);
    EXPECT_EQ(Player.Position(), 0);

    Player.SetPosition(Player.Length() - 300);
    Player.Play();
    ASSERT_TRUE(RunUntil([&] { return Player.AtEnd(); }));
    EXPECT_FALSE(Player.Playing());
    EXPECT_GE(Player.Position(), Player.Length() - 100);

    Player.Play();
    EXPECT_LT(Player.Position(), 500);
    EXPECT_TRUE(RunUntil([&] { return Player.Position() >= 200 && Player.Position() < 1500; }));
    EXPECT_TRUE(Player.Playing());
}

TEST_P(EveryMediaKind, CloseReleasesTheFileAndOpensAgain)
{
    std::string path = OpenCopy(GetParam().File);
    Player.Play();
    RunsTo(200);
    EXPECT_TRUE(ProcessHoldsOpen(path));

    Player.Close();
    EXPECT_FALSE(Player.IsOpen());
    EXPECT_EQ(Player.Pipeline(), nullptr);
    EXPECT_EQ(Player.Picture(), nullptr);
    EXPECT_EQ(Player.GetPictureRect(), PictureRect {});
    EXPECT_EQ(ChildCount(Display), 0u);
    EXPECT_FALSE(ProcessHoldsOpen(path));
    EXPECT_EQ(std::remove(path.c_str()), 0);

    OpenCopy(GetParam().File);
    EXPECT_TRUE(Player.IsOpen());
    EXPECT_EQ(Player.GetPictureRect(), GetParam().Natural);
}

// The peer the stream is measured against: the same file by its name, read
// by GStreamer's own file source, opens and plays the same.
TEST_P(EveryMediaKind, OpensStraightFromDiskAsFromAStream)
{
    std::string path = CopyFixture(Folder, GetParam().File);
    Player.OpenFile(path);
    EXPECT_TRUE(Player.IsOpen());
    EXPECT_NEAR(Player.Length(), MediaLength, 100);
    EXPECT_EQ(Player.GetPictureRect(), GetParam().Natural);
    Player.Play();
    EXPECT_TRUE(RunsTo(300));
    Player.Close();
    EXPECT_FALSE(ProcessHoldsOpen(path));
}

INSTANTIATE_TEST_SUITE_P(Media, EveryMediaKind, ::testing::ValuesIn(EveryKind),
    [](const auto& test) {
        std::string name = test.param.File;
        for (char& c : name)
            if (c == '.')
                c = '_';
        return name;
    });

// Files the player cannot play, each under a name of a media kind.
struct UnplayableCase {
    const char* Name;
    const char* SavedAs;
    std::string (*Bytes)();
};

std::ostream& operator<<(std::ostream& out, const UnplayableCase& file)
{
    return out << file.Name;
}

const UnplayableCase Unplayable[] = {
    { "Text", "smedia.avi", [] { return std::string("This is a page of text, not a film.\n"); } },
    { "Empty", "smedia.wav", [] { return std::string(); } },
    { "Garbage", "smedia.mpg",
        [] {
            std::string bytes(64 * 1024, '\0');
            guint32 state = 12345;
            for (char& byte : bytes) {
                state = state * 1103515245u + 12345u;
                byte = static_cast<char>(state >> 24);
            }
            return bytes;
        } },
    { "WaveHeaderOnly", "smedia.wav", [] { return ReadFile(MediaFixture("sound.wav")).substr(0, 30); } },
};

class UnplayableFile : public MediaPlayerTest, public ::testing::WithParamInterface<UnplayableCase> { };

TEST_P(UnplayableFile, RaisesTheErrorWithItsTextAndLeavesNoDevice)
{
    std::string path = Folder.File(GetParam().SavedAs);
    WriteFile(path, GetParam().Bytes());

    try {
        Player.Open(FileMedia(path));
        FAIL() << "Open accepted " << GetParam().Name;
    } catch (const MediaPlayerError& error) {
        EXPECT_STRNE(error.what(), "");
    }
    EXPECT_FALSE(Player.IsOpen());
    EXPECT_EQ(Player.Pipeline(), nullptr);
    EXPECT_EQ(ChildCount(Display), 0u);
    EXPECT_FALSE(ProcessHoldsOpen(path));

    // The player is not left broken.
    OpenCopy("video.avi");
    EXPECT_TRUE(Player.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Media, UnplayableFile, ::testing::ValuesIn(Unplayable),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(MediaPlayerTest, AMissingFileRaisesTheError)
{
    EXPECT_THROW(Player.OpenFile(Folder.File("smedia.mp3")), MediaPlayerError);
    EXPECT_FALSE(Player.IsOpen());
}

// A stream that cannot be read ends the open with its own reason, and the
// player lets it go.
TEST_F(MediaPlayerTest, AStreamThatCannotBeReadRaisesItsReason)
{
    for (const char* name : { "video.avi", "video.mpg", "sound.mp3" }) {
        SCOPED_TRACE(name);
        std::string path = CopyFixture(Folder, name);
        auto stream = FileMedia(path);
        stream->FailFrom = 0;
        try {
            Player.Open(std::move(stream));
            FAIL() << "Open accepted a stream that cannot be read";
        } catch (const MediaPlayerError& error) {
            EXPECT_NE(std::string(error.what()).find(FileStream::FailureText), std::string::npos) << error.what();
        }
        EXPECT_FALSE(Player.IsOpen());
        EXPECT_EQ(Player.Pipeline(), nullptr);
        EXPECT_FALSE(ProcessHoldsOpen(path));
    }
    OpenCopy("video.avi");
    EXPECT_TRUE(Player.IsOpen());
}

// Reads that start failing while the media plays stop playback (a seek
// makes the demuxer read again); the player stays usable and lets the
// stream go at the close.
TEST_F(MediaPlayerTest, AStreamFailingWhilePlayingStopsPlayback)
{
    std::string path = CopyFixture(Folder, "sound.wav");
    auto stream = FileMedia(path);
    FileStream& reads = *stream;
    Player.Open(std::move(stream));
    Player.Play();
    ASSERT_TRUE(RunsTo(200));
    reads.FailFrom = 0;
    Player.SetPosition(1000);
    ASSERT_TRUE(RunUntil([&] { return !Player.Playing(); }, 10000)) << "playback went on";
    EXPECT_TRUE(Player.IsOpen());
    Player.Close();
    EXPECT_FALSE(ProcessHoldsOpen(path));

    OpenCopy("sound.wav");
    Player.Play();
    EXPECT_TRUE(RunsTo(1500));
}

// A file cut short either opens or is refused, but never holds Open longer
// than its bound.
TEST_F(MediaPlayerTest, ATruncatedFileNeverHoldsOpenBeyondItsBound)
{
    for (const char* name : { "video.mpg", "video.avi", "video.wmv", "sound.mp3" }) {
        std::string bytes = ReadFile(MediaFixture(name));
        std::string path = Folder.File(std::string("cut-") + name);
        WriteFile(path, bytes.substr(0, bytes.size() / 3));
        gint64 started = g_get_monotonic_time();
        try {
            Player.Open(FileMedia(path));
            EXPECT_TRUE(Player.IsOpen()) << name;
        } catch (const MediaPlayerError& error) {
            EXPECT_STRNE(error.what(), "") << name;
            EXPECT_FALSE(Player.IsOpen()) << name;
        }
        EXPECT_LE(g_get_monotonic_time() - started, gint64(GStreamerMediaPlayer::OpenTimeoutMs + 1000) * 1000) << name;
        Player.Close();
    }
}

TEST_F(MediaPlayerTest, PauseTogglesWhilePlayingAndLeavesAStoppedPlayerAlone)
{
    OpenCopy("video.mpg");
    Player.Pause();
    EXPECT_FALSE(Player.Playing());
    EXPECT_FALSE(Player.Paused());
    RunFor(300);
    EXPECT_EQ(Player.Position(), 0);

    Player.Play();
    ASSERT_TRUE(RunsTo(300));
    Player.Pause();
    EXPECT_TRUE(Player.Paused());
    // The pipeline reaches its paused state a little after the call.
    RunFor(200);
    int32_t pausedAt = Player.Position();
    RunFor(400);
    EXPECT_NEAR(Player.Position(), pausedAt, 20);

    Player.Pause();
    EXPECT_TRUE(Player.Playing());
    EXPECT_TRUE(RunsTo(pausedAt + 300));
}

TEST_F(MediaPlayerTest, PositionsOutsideTheMediaAreClamped)
{
    OpenCopy("sound.wav");
    Player.SetPosition(1000);
    Player.SetPosition(-5000);
    EXPECT_EQ(Player.Position(), 0);
    Player.SetPosition(Player.Length() + 5000);
    EXPECT_GE(Player.Position(), Player.Length() - SeekTolerance);
    EXPECT_LE(Player.Position(), Player.Length());
}

// The jump forward near the end: the player goes to the end, and the Play
// that follows starts from the beginning.
TEST_F(MediaPlayerTest, PlayAfterAJumpPastTheEndStartsFromTheBeginning)
{
    OpenCopy("video.mpg");
    Player.Play();
    ASSERT_TRUE(RunsTo(200));
    Player.SetPosition(Player.Position() + 5000);
    EXPECT_TRUE(Player.AtEnd());
    Player.Play();
    EXPECT_LT(Player.Position(), 300);
    EXPECT_TRUE(RunsTo(600));
    EXPECT_TRUE(Player.Playing());
}

// The end reached by one seek is still on its way when the next seek moves
// playback back: playback carries on from there.
TEST_F(MediaPlayerTest, AnEndOvertakenByASeekDoesNotStopPlayback)
{
    OpenCopy("sound.wav");
    Player.Play();
    Player.SetPosition(Player.Length());
    Player.SetPosition(500);
    Player.Play();
    RunFor(600);
    EXPECT_TRUE(Player.Playing());
    EXPECT_FALSE(Player.AtEnd());
    EXPECT_GE(Player.Position(), 900);
}

TEST_F(MediaPlayerTest, RewindStopsAtTheStart)
{
    OpenCopy("video.asf");
    Player.Play();
    ASSERT_TRUE(RunsTo(300));
    Player.Rewind();
    EXPECT_EQ(Player.Position(), 0);
    EXPECT_FALSE(Player.Playing());
}

TEST_F(MediaPlayerTest, CommandsWithoutAnOpenFileDoNothing)
{
    Player.Play();
    Player.Pause();
    Player.Stop();
    Player.Rewind();
    Player.SetPosition(5000);
    Player.SetPictureRect({ 0, 0, 100, 100 });
    Player.Close();
    EXPECT_FALSE(Player.IsOpen());
    EXPECT_EQ(Player.Position(), 0);
    EXPECT_EQ(Player.Length(), 0);
    EXPECT_EQ(Player.GetPictureRect(), PictureRect {});
}

TEST_F(MediaPlayerTest, ThePictureRectangleSizesAndPlacesThePicture)
{
    OpenCopy("video.avi");
    GtkWidget* picture = Player.Picture();
    ASSERT_NE(picture, nullptr);

    // An enlarged picture, as the size toggle asks for.
    PictureRect enlarged { 0, 0, 496, 367 };
    Player.SetPictureRect(enlarged);
    EXPECT_EQ(Player.GetPictureRect(), enlarged);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(picture) == 496; }));
    EXPECT_EQ(gtk_widget_get_allocated_height(picture), 367);

    // Placed with an offset.
    PictureRect placed { 0, 4, 500, 376 };
    Player.SetPictureRect(placed);
    EXPECT_EQ(Player.GetPictureRect(), placed);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_height(picture) == 376; }));
    GtkAllocation place;
    gtk_widget_get_allocation(picture, &place);
    GtkAllocation display;
    gtk_widget_get_allocation(Display, &display);
    EXPECT_EQ(place.x - display.x, 0);
    EXPECT_EQ(place.y - display.y, 4);
    EXPECT_EQ(place.width, 500);

    // All zeros: the natural size again.
    Player.SetPictureRect({});
    EXPECT_EQ(Player.GetPictureRect(), (PictureRect { 0, 0, 320, 240 }));
    EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(picture) == 320; }));
}

// The panel's display may hold its caption already, or be a fixed layout.
TEST_F(MediaPlayerTest, ThePictureJoinsAnOverlayAboveItsCaptionAndAFixedLayout)
{
    GtkWidget* captioned = gtk_overlay_new();
    GtkWidget* caption = gtk_label_new("Please wait");
    gtk_container_add(GTK_CONTAINER(captioned), caption);
    GtkWidget* fixed = gtk_fixed_new();
    gtk_container_remove(GTK_CONTAINER(Window), Display);
    GtkWidget* both = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_box_pack_start(GTK_BOX(both), captioned, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(both), fixed, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(Window), both);
    gtk_widget_show_all(Window);

    for (GtkWidget* display : { captioned, fixed }) {
        Player.SetVideoArea(GTK_CONTAINER(display));
        OpenCopy("video.wmv");
        GtkWidget* picture = Player.Picture();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(gtk_widget_get_parent(picture), display);
        Player.SetPictureRect({ 0, 4, 200, 150 });
        EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(picture) == 200; }));
        EXPECT_EQ(gtk_widget_get_allocated_height(picture), 150);
        Player.Close();
    }
    EXPECT_EQ(gtk_bin_get_child(GTK_BIN(captioned)), caption);
    EXPECT_EQ(ChildCount(fixed), 0u);
}

// A display of one child that holds one already: the picture has no place,
// but the file still opens and plays.
TEST_F(MediaPlayerTest, AFullDisplayStillPlaysWithoutThePicture)
{
    gtk_container_add(GTK_CONTAINER(Display), gtk_label_new("Please wait"));
    gtk_widget_show_all(Display);
    OpenCopy("video.avi");
    EXPECT_TRUE(Player.IsOpen());
    EXPECT_EQ(Player.Picture(), nullptr);
    EXPECT_EQ(Player.GetPictureRect(), (PictureRect { 0, 0, 320, 240 }));
    Player.Play();
    EXPECT_TRUE(RunsTo(300));
}

TEST_F(MediaPlayerTest, SoundHasNoPictureRectangleToSet)
{
    OpenCopy("sound.mp3");
    Player.SetPictureRect({ 0, 0, 496, 367 });
    EXPECT_EQ(Player.GetPictureRect(), PictureRect {});
}

TEST_F(MediaPlayerTest, WithoutADisplayTheSizeIsStillKnown)
{
    GStreamerMediaPlayer hidden(Volume);
    hidden.Open(FileMedia(CopyFixture(Folder, "video.mpeg")));
    EXPECT_TRUE(hidden.IsOpen());
    EXPECT_EQ(hidden.GetPictureRect(), (PictureRect { 0, 0, 512, 288 }));
    EXPECT_EQ(hidden.Picture(), nullptr);
    EXPECT_EQ(ChildCount(Display), 0u);
}

// GStreamer tells the length of a stream that did not give it at the start
// later; the owner hears of it and reads Length afresh.
TEST_F(MediaPlayerTest, ALengthLearntAfterTheOpenIsAnnounced)
{
    int announced = 0;
    Player.SetOnLengthChanged([&announced] { ++announced; });
    OpenCopy("sound.mp3");
    RunFor(100);
    announced = 0;
    GstElement* pipeline = Player.Pipeline();
    ASSERT_NE(pipeline, nullptr);
    gst_element_post_message(pipeline, gst_message_new_duration_changed(GST_OBJECT(pipeline)));
    EXPECT_TRUE(RunUntil([&] { return announced == 1; }));
    EXPECT_NEAR(Player.Length(), MediaLength, 100);

    // Closed, the player announces nothing.
    Player.Close();
    RunFor(100);
    EXPECT_EQ(announced, 1);
}

// Without a decoder for the file's sound the open fails naming the decoder,
// in GStreamer's own words.
TEST_F(MediaPlayerTest, AFileWithoutItsPluginNamesWhatIsMissing)
{
    // The player starts GStreamer only at its first open; the decoders are changed before it.
    gst_init(nullptr, nullptr);
    gst_pb_utils_init();
    GstCaps* mp3 = gst_caps_from_string("audio/mpeg, mpegversion=(int)1, layer=(int)3");
    GList* decoders = gst_element_factory_list_get_elements(GST_ELEMENT_FACTORY_TYPE_DECODER, GST_RANK_NONE);
    GList* mp3Decoders = gst_element_factory_list_filter(decoders, mp3, GST_PAD_SINK, FALSE);
    gst_plugin_feature_list_free(decoders);
    ASSERT_NE(mp3Decoders, nullptr) << "no MP3 decoder to take away";
    // Ranked none, a decoder is never picked by itself: as if it were not
    // installed. The ranks come back at the end, for the tests that follow.
    std::vector<std::pair<GstPluginFeature*, guint>> ranks;
    for (GList* item = mp3Decoders; item; item = item->next) {
        auto* feature = GST_PLUGIN_FEATURE(item->data);
        ranks.emplace_back(feature, gst_plugin_feature_get_rank(feature));
        gst_plugin_feature_set_rank(feature, GST_RANK_NONE);
    }
    std::shared_ptr<void> restoreRanks(nullptr, [&ranks, mp3Decoders](void*) {
        for (auto [feature, rank] : ranks)
            gst_plugin_feature_set_rank(feature, rank);
        gst_plugin_feature_list_free(mp3Decoders);
    });
    const std::string expected = quire::OwnedText(gst_pb_utils_get_decoder_description(mp3)).String();
    gst_caps_unref(mp3);

    std::string path = CopyFixture(Folder, "sound.mp3");
    try {
        Player.Open(FileMedia(path));
        FAIL() << "Open accepted an MP3 file without a decoder";
    } catch (const MediaPlayerError& error) {
        EXPECT_EQ(error.Missing(), expected);
        EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
    }
    EXPECT_FALSE(Player.IsOpen());
    EXPECT_FALSE(ProcessHoldsOpen(path));

    // Files that need nothing missing still play.
    OpenCopy("sound.wav");
    EXPECT_TRUE(Player.IsOpen());
}

}
}
