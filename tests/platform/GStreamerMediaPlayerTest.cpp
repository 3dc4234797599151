// The real media back end on real files of every media kind, made by
// GStreamer's own encoders, with the picture in a real window.

#include "GStreamerMediaPlayer.h"
#include "MediaTestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <ostream>

namespace quire::testing {
namespace {

struct MediaKindCase {
    const char* File;
    DisplayRect Natural; // all zeros: no picture
};

std::ostream& operator<<(std::ostream& out, const MediaKindCase& kind)
{
    return out << kind.File;
}

// Every file lasts two seconds. The .mpeg picture is stored 352x288 with
// pixels 16:11 wide, so it is shown 512x288.
const MediaKindCase EveryKind[] = {
    { "sound.wav", {} },
    { "sound.mp3", {} },
    { "sound.wma", {} },
    { "video.avi", { 0, 0, 320, 240 } },
    { "video.mpe", { 0, 0, 320, 240 } },
    { "video.mpg", { 0, 0, 320, 240 } },
    { "video.mpeg", { 0, 0, 512, 288 } },
    { "video.asf", { 0, 0, 320, 240 } },
    { "video.wmv", { 0, 0, 160, 120 } },
};
constexpr int32_t MediaLength = 2000;
// How far a position may lie from where a seek put it, in milliseconds: the
// clock runs on between the seek and the reading.
constexpr int32_t SeekTolerance = 150;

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
        Window.add(Display);
        Window.set_default_size(720, 400);
        Window.show_all();
        RunUntil([this] { return Window.get_mapped(); });
        Player.SetDisplay(&Display);
    }

    // Opens a private copy of a generated file, so the test may delete it.
    std::string OpenCopy(const std::string& name)
    {
        std::string path = CopyFixture(Folder, name);
        Player.Open(path);
        return path;
    }

    bool RunsTo(int32_t position, int timeoutMs = 5000)
    {
        return RunUntil([&] { return Player.Position() >= position; }, timeoutMs);
    }

    TempFolder Folder;
    StreamWaveVolume Volume;
    Gtk::Window Window;
    Gtk::EventBox Display;
    GStreamerMediaPlayer Player;
};

class EveryMediaKind : public MediaPlayerTest, public ::testing::WithParamInterface<MediaKindCase> { };

TEST_P(EveryMediaKind, OpensAtItsStartWithItsNaturalSize)
{
    OpenCopy(GetParam().File);

    EXPECT_NE(Player.DeviceID(), 0);
    EXPECT_EQ(Player.Position(), 0);
    EXPECT_NEAR(Player.Length(), MediaLength, 100);
    EXPECT_EQ(Player.GetDisplayRect(), GetParam().Natural);
    EXPECT_FALSE(Player.Playing());

    GtkWidget* picture = Player.Picture();
    if (GetParam().Natural == DisplayRect {}) {
        EXPECT_EQ(picture, nullptr);
        return;
    }
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(gtk_widget_get_parent(picture), GTK_WIDGET(Display.gobj()));
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(picture) == GetParam().Natural.Right; }));
    EXPECT_EQ(gtk_widget_get_allocated_height(picture), GetParam().Natural.Bottom);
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
    int firstDevice = Player.DeviceID();
    Player.Play();
    RunsTo(200);
    EXPECT_TRUE(ProcessHoldsOpen(path));

    Player.Close();
    EXPECT_EQ(Player.DeviceID(), 0);
    EXPECT_EQ(Player.Pipeline(), nullptr);
    EXPECT_EQ(Player.Picture(), nullptr);
    EXPECT_EQ(Player.GetDisplayRect(), DisplayRect {});
    EXPECT_EQ(Display.get_children().size(), 0u);
    EXPECT_FALSE(ProcessHoldsOpen(path));
    EXPECT_EQ(std::remove(path.c_str()), 0);

    OpenCopy(GetParam().File);
    EXPECT_NE(Player.DeviceID(), 0);
    EXPECT_NE(Player.DeviceID(), firstDevice);
    EXPECT_EQ(Player.GetDisplayRect(), GetParam().Natural);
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
        Player.Open(path);
        FAIL() << "Open accepted " << GetParam().Name;
    } catch (const MediaPlayerError& error) {
        EXPECT_STRNE(error.what(), "");
    }
    EXPECT_EQ(Player.DeviceID(), 0);
    EXPECT_EQ(Player.Pipeline(), nullptr);
    EXPECT_EQ(Display.get_children().size(), 0u);
    EXPECT_FALSE(ProcessHoldsOpen(path));

    // The player is not left broken.
    OpenCopy("video.avi");
    EXPECT_NE(Player.DeviceID(), 0);
}

INSTANTIATE_TEST_SUITE_P(Media, UnplayableFile, ::testing::ValuesIn(Unplayable),
    [](const auto& test) { return std::string(test.param.Name); });

TEST_F(MediaPlayerTest, AMissingFileRaisesTheError)
{
    EXPECT_THROW(Player.Open(Folder.File("smedia.mp3")), MediaPlayerError);
    EXPECT_EQ(Player.DeviceID(), 0);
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
            Player.Open(path);
            EXPECT_NE(Player.DeviceID(), 0) << name;
        } catch (const MediaPlayerError& error) {
            EXPECT_STRNE(error.what(), "") << name;
            EXPECT_EQ(Player.DeviceID(), 0) << name;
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
    Player.SetDisplayRect({ 0, 0, 100, 100 });
    Player.Eject();
    Player.Close();
    EXPECT_EQ(Player.DeviceID(), 0);
    EXPECT_EQ(Player.Position(), 0);
    EXPECT_EQ(Player.Length(), 0);
    EXPECT_EQ(Player.GetDisplayRect(), DisplayRect {});
}

TEST_F(MediaPlayerTest, TheDisplayRectangleSizesAndPlacesThePicture)
{
    OpenCopy("video.avi");
    GtkWidget* picture = Player.Picture();
    ASSERT_NE(picture, nullptr);

    // An enlarged picture, as the size toggle asks for.
    DisplayRect enlarged { 0, 0, 496, 367 };
    Player.SetDisplayRect(enlarged);
    EXPECT_EQ(Player.GetDisplayRect(), enlarged);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(picture) == 496; }));
    EXPECT_EQ(gtk_widget_get_allocated_height(picture), 367);

    // Placed with an offset.
    DisplayRect placed { 0, 4, 500, 376 };
    Player.SetDisplayRect(placed);
    EXPECT_EQ(Player.GetDisplayRect(), placed);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_height(picture) == 376; }));
    GtkAllocation place;
    gtk_widget_get_allocation(picture, &place);
    GtkAllocation display;
    gtk_widget_get_allocation(GTK_WIDGET(Display.gobj()), &display);
    EXPECT_EQ(place.x - display.x, 0);
    EXPECT_EQ(place.y - display.y, 4);
    EXPECT_EQ(place.width, 500);

    // All zeros: the natural size again.
    Player.SetDisplayRect({});
    EXPECT_EQ(Player.GetDisplayRect(), (DisplayRect { 0, 0, 320, 240 }));
    EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(picture) == 320; }));
}

// The panel's display may hold its caption already, or be a fixed layout.
TEST_F(MediaPlayerTest, ThePictureJoinsAnOverlayAboveItsCaptionAndAFixedLayout)
{
    Gtk::Overlay captioned;
    Gtk::Label caption("Please wait");
    captioned.add(caption);
    Gtk::Fixed fixed;
    Window.remove();
    Gtk::Box both;
    both.pack_start(captioned);
    both.pack_start(fixed);
    Window.add(both);
    Window.show_all();

    for (Gtk::Container* display : std::initializer_list<Gtk::Container*> { &captioned, &fixed }) {
        Player.SetDisplay(display);
        OpenCopy("video.wmv");
        GtkWidget* picture = Player.Picture();
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(gtk_widget_get_parent(picture), GTK_WIDGET(display->gobj()));
        Player.SetDisplayRect({ 0, 4, 200, 150 });
        EXPECT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(picture) == 200; }));
        EXPECT_EQ(gtk_widget_get_allocated_height(picture), 150);
        Player.Close();
    }
    EXPECT_EQ(captioned.get_child(), &caption);
    EXPECT_EQ(fixed.get_children().size(), 0u);
}

// A display of one child that holds one already: the picture has no place,
// but the file still opens and plays.
TEST_F(MediaPlayerTest, AFullDisplayStillPlaysWithoutThePicture)
{
    Gtk::Label caption("Please wait");
    Display.add(caption);
    Display.show_all();
    OpenCopy("video.avi");
    EXPECT_NE(Player.DeviceID(), 0);
    EXPECT_EQ(Player.Picture(), nullptr);
    EXPECT_EQ(Player.GetDisplayRect(), (DisplayRect { 0, 0, 320, 240 }));
    Player.Play();
    EXPECT_TRUE(RunsTo(300));
}

TEST_F(MediaPlayerTest, SoundHasNoDisplayRectangleToSet)
{
    OpenCopy("sound.mp3");
    Player.SetDisplayRect({ 0, 0, 496, 367 });
    EXPECT_EQ(Player.GetDisplayRect(), DisplayRect {});
}

TEST_F(MediaPlayerTest, WithoutADisplayTheSizeIsStillKnown)
{
    GStreamerMediaPlayer hidden(Volume);
    hidden.Open(CopyFixture(Folder, "video.mpeg"));
    EXPECT_NE(hidden.DeviceID(), 0);
    EXPECT_EQ(hidden.GetDisplayRect(), (DisplayRect { 0, 0, 512, 288 }));
    EXPECT_EQ(hidden.Picture(), nullptr);
    EXPECT_EQ(Display.get_children().size(), 0u);
}

}
}
