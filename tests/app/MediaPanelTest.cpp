// The media panel on a fake player and a fake output volume, inside the real
// main window at its designed size: media links followed through the
// navigation control, the loader's states, every control and the hide.

#include "ViewerFixture.h"

#include <glib/gstdio.h>

#include <array>
#include <random>

namespace quire::testing {
namespace {

std::vector<uint8_t> NoiseBytes(size_t size)
{
    std::mt19937 generator(7);
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

bool Exists(const std::string& path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

std::string ReadWhole(const std::string& path)
{
    gchar* content = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &content, &length, nullptr))
        return {};
    std::string text(content, length);
    g_free(content);
    return text;
}

class MediaPanelTest : public ViewerTest {
protected:
    void SetUp() override
    {
        TestBook book = PlainTestBook();
        // The window's designed client size, which gives the panel its designed 715 x 437.
        book.Options["WindowWidth"] = "761";
        book.Options["WindowHeight"] = "531";
        book.Entries.push_back({ "/media/clip.avi", Bytes("a clip") });
        book.Entries.push_back({ "/media/song.mp3", Bytes("a song") });
        book.Entries.push_back({ "/media/film.mpg", BigEntry });
        Open(book);
        ShowAndWait(*Main);
    }

    MediaPanel& Panel() { return Main->MediaPanel; }
    FakeMediaPlayer& Player() { return *Platform.LastPlayer; }

    // The browser reports a navigation to the path; gives back whether it was cancelled.
    bool Navigate(const std::string& path)
    {
        bool cancel = false;
        Browser().OnBeforeNavigate("http://127.0.0.1:" + std::to_string(Main->ServerPort) + path, cancel);
        RunFor(20);
        return cancel;
    }
    // Follows a media link, which the navigation control hands to the panel.
    void Follow(const std::string& path) { EXPECT_TRUE(Navigate(path)); }

    // Opens the video, clears the record and puts the bar where playback is.
    void OpenVideoAt(int32_t position)
    {
        Follow("/media/clip.avi");
        ASSERT_NE(Player().DeviceID(), 0);
        Player().CurrentPosition = position;
        Panel().OnPositionTimer();
        Player().Calls.clear();
    }

    std::string ControlsState()
    {
        std::string state;
        for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*> { &Panel().PlayButton, &Panel().PauseButton,
                 &Panel().StopButton, &Panel().PositionBar })
            state += control->is_sensitive() ? '1' : '0';
        return state;
    }

    const std::vector<uint8_t> BigEntry = NoiseBytes(3'700'000);
};

struct Placement {
    const char* Name;
    Gtk::Widget* Widget;
    int Left;
    int Top;
    int Width;
    int Height;
};

TEST_F(MediaPanelTest, LaysOutItsControlsAsDesignedAndStartsHiddenAndDisabled)
{
    EXPECT_FALSE(Panel().get_visible());
    EXPECT_EQ(ControlsState(), "0000");
    EXPECT_EQ(Panel().PositionBarMax(), 10);
    EXPECT_EQ(Panel().PositionBarValue(), 0);
    EXPECT_EQ(Panel().PositionTimer.Interval(), 3000u);
    EXPECT_FALSE(Panel().PositionTimer.Enabled());
    EXPECT_EQ(Panel().VolumeLabel.get_text(), "Volume");

    Panel().show();
    RunUntil([&] { return Panel().get_allocated_width() > 1; });
    RunFor(50);
    int panelLeft = 0;
    int panelTop = 0;
    Panel().translate_coordinates(Main->BrowserArea, 0, 0, panelLeft, panelTop);
    EXPECT_EQ(panelLeft, 8);
    EXPECT_EQ(panelTop, 6);
    EXPECT_EQ(Panel().get_allocated_width(), MediaPanelWidth);
    EXPECT_EQ(Panel().get_allocated_height(), MediaPanelHeight);

    const std::array<Placement, 12> placements { {
        { "black area", &Panel().VideoArea, 11, 9, 693, 380 },
        { "controls", &Panel().ControlsPanel, 5, 392, 701, 41 },
        { "play", &Panel().PlayButton, 9, 394, 44, 38 },
        { "pause", &Panel().PauseButton, 48, 394, 44, 38 },
        { "stop", &Panel().StopButton, 87, 394, 44, 38 },
        { "volume label", &Panel().VolumeLabel, 148, 415, 42, 14 },
        { "volume bar", &Panel().VolumeBar, 149, 403, 60, 11 },
        { "mute", &Panel().MuteButton, 222, 399, 26, 28 },
        { "jump back", &Panel().JumpBackButton, 543, 398, 30, 29 },
        { "jump forward", &Panel().JumpForwardButton, 575, 398, 30, 29 },
        { "position bar", &Panel().PositionBar, 607, 404, 101, 18 },
        { "picture area", &Panel().VideoDisplay, 11 + 194, 9 + 122, 320, 140 },
    } };
    Panel().VideoDisplay.show();
    RunFor(50);
    for (const auto& item : placements) {
        SCOPED_TRACE(item.Name);
        int left = 0;
        int top = 0;
        item.Widget->translate_coordinates(Panel(), 0, 0, left, top);
        EXPECT_EQ(left, item.Left);
        EXPECT_EQ(top, item.Top);
        EXPECT_EQ(item.Widget->get_allocated_width(), item.Width);
        EXPECT_EQ(item.Widget->get_allocated_height(), item.Height);
    }
    EXPECT_FALSE(Panel().UnmuteButton.get_visible());
    EXPECT_FALSE(Panel().HideButton.get_visible());
    EXPECT_FALSE(Panel().SizeToggle.get_visible());
    EXPECT_EQ(Panel().VolumeBar.get_tooltip_text(), "Click to change sound volume");
    EXPECT_EQ(Panel().MuteButton.get_tooltip_text(), "mute on/off");
    EXPECT_EQ(Panel().SizeToggle.get_tooltip_text(), "full window video or default size");
    EXPECT_EQ(Panel().JumpBackButton.get_tooltip_text(), "Rewind 5 seconds");
    EXPECT_EQ(Panel().JumpForwardButton.get_tooltip_text(), "Forward 5 seconds");
}

struct OpenCase {
    const char* Path;
    int NaturalWidth;
    int NaturalHeight;
    std::vector<std::string> RectWrites;
    bool PictureShown;
    int DisplayLeft;
    int DisplayTop;
    int DisplayWidth;
    int DisplayHeight;
};

// Only a picture taller than the black area is fitted; a wide, low one keeps its size.
TEST_F(MediaPanelTest, OpensAndPlaysWithThePictureCentredAndATallOneFitted)
{
    const std::array<OpenCase, 4> cases { {
        { "/media/clip.avi", 320, 240, {}, true, 186, 70, 320, 240 },
        { "/media/clip.avi", 640, 480, { "SetDisplayRect 0,4,500,376" }, true, 96, 4, 500, 372 },
        { "/media/clip.avi", 1000, 300, {}, true, -153, 40, 1000, 300 },
        { "/media/song.mp3", 0, 0, {}, false, 346, 190, 0, 0 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.Path) + " " + std::to_string(item.NaturalWidth) + "x" + std::to_string(item.NaturalHeight));
        Player().NaturalWidth = item.NaturalWidth;
        Player().NaturalHeight = item.NaturalHeight;
        Player().Calls.clear();

        Follow(item.Path);

        ASSERT_NE(Player().DeviceID(), 0);
        std::vector<std::string> expected { "Open " + Main->MediaTempPath, "Rewind" };
        expected.insert(expected.end(), item.RectWrites.begin(), item.RectWrites.end());
        expected.push_back("Play");
        EXPECT_EQ(Player().Calls, expected);
        EXPECT_EQ(Player().Display, &Panel().VideoDisplayContent);
        EXPECT_EQ(Panel().VideoDisplay.get_visible(), item.PictureShown);
        EXPECT_EQ(Panel().SizeToggle.get_visible(), item.PictureShown);
        EXPECT_TRUE(Panel().HideButton.get_visible());
        EXPECT_EQ(Panel().VideoDisplayCaption.get_text(), "");
        EXPECT_EQ(Panel().VideoDisplayLeft(), item.DisplayLeft);
        EXPECT_EQ(Panel().VideoDisplayTop(), item.DisplayTop);
        EXPECT_EQ(Panel().VideoDisplayWidth(), item.DisplayWidth);
        EXPECT_EQ(Panel().VideoDisplayHeight(), item.DisplayHeight);
        EXPECT_EQ(ControlsState(), "1111");
        EXPECT_TRUE(Panel().PositionTimer.Enabled());
        EXPECT_FALSE(Panel().FullWindowVideo);
        Main->HideMediaPanel();
    }
}

// The bar still has its maximum of 10 when the first position is set; the
// media's length comes right after. The next open starts from the previous length.
TEST_F(MediaPanelTest, TheFirstOpenSetsThePositionWithinTheStartingMaximum)
{
    Player().PositionOnPlay = 1234;
    Follow("/media/clip.avi");
    EXPECT_EQ(Panel().PositionBarValue(), 10);
    EXPECT_EQ(Panel().PositionBarMax(), 60000);
    EXPECT_EQ(Panel().LastTrackPosition, 10);
    Main->HideMediaPanel();

    Player().LengthMs = 90000;
    Follow("/media/clip.avi");
    EXPECT_EQ(Panel().PositionBarValue(), 1234);
    EXPECT_EQ(Panel().PositionBarMax(), 90000);
}

// The entry reaches its file whole and exactly, however many pieces it takes.
TEST_F(MediaPanelTest, WritesALargeEntryToTheTemporaryFileOfItsKind)
{
    Follow("/media/film.mpg");
    EXPECT_EQ(Main->MediaTempPath, Main->MediaFolder.MadePath() + "/smedia.mpg");
    EXPECT_EQ(ReadWhole(Main->MediaTempPath), std::string(BigEntry.begin(), BigEntry.end()));
}

struct SizeCase {
    int NaturalWidth;
    int NaturalHeight;
    const char* RectWritten;
    int Left;
    int Top;
    int Width;
    int Height;
};

TEST_F(MediaPanelTest, TheSizeToggleEnlargesThePictureAndRestoresIt)
{
    const std::array<SizeCase, 5> cases { {
        { 320, 240, "SetDisplayRect 0,0,496,367", 98, 6, 496, 367 },
        { 160, 120, "SetDisplayRect 0,0,494,366", 99, 7, 494, 366 },
        // Fitted at the open to 500 x 372, it is past the limit at once.
        { 640, 480, "SetDisplayRect 0,0,500,367", 96, 6, 500, 367 },
        // Under 100 pixels high it grows a pixel at a time, and the growth ends.
        { 50, 40, "SetDisplayRect 0,0,463,366", 115, 7, 463, 366 },
        // Without height there are no proportions: it keeps its size.
        { 200, 0, nullptr, 246, 190, 200, 0 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.NaturalWidth) + "x" + std::to_string(item.NaturalHeight));
        Player().NaturalWidth = item.NaturalWidth;
        Player().NaturalHeight = item.NaturalHeight;
        Follow("/media/clip.avi");
        Player().Calls.clear();

        Panel().OnSizeToggleClicked();

        std::vector<std::string> expected;
        if (item.RectWritten)
            expected.push_back(item.RectWritten);
        expected.push_back("Play");
        EXPECT_EQ(Player().Calls, expected);
        EXPECT_EQ(Panel().VideoDisplayLeft(), item.Left);
        EXPECT_EQ(Panel().VideoDisplayTop(), item.Top);
        EXPECT_EQ(Panel().VideoDisplayWidth(), item.Width);
        EXPECT_EQ(Panel().VideoDisplayHeight(), item.Height);
        EXPECT_TRUE(Panel().FullWindowVideo);

        Player().Calls.clear();
        Panel().OnSizeToggleClicked();
        EXPECT_EQ(Player().Calls, (std::vector<std::string> { "SetDisplayRect 0,0,0,0", "Play" }));
        EXPECT_EQ(Panel().VideoDisplayWidth(), item.NaturalWidth);
        EXPECT_EQ(Panel().VideoDisplayHeight(), item.NaturalHeight);
        EXPECT_EQ(Panel().VideoDisplayLeft(), (693 - item.NaturalWidth) / 2);
        EXPECT_EQ(Panel().VideoDisplayTop(), (380 - item.NaturalHeight) / 2);
        EXPECT_FALSE(Panel().FullWindowVideo);
        Main->HideMediaPanel();
    }
}

struct EnlargeCase {
    int Width;
    int Height;
    int AreaWidth;
    int AreaHeight;
    PictureSize Expected;
};

TEST(EnlargedPictureSizeTest, GrowsInHundredthsUntilItPassesTheArea)
{
    const std::array<EnlargeCase, 6> cases { {
        { 320, 240, 693, 380, { 496, 372 } },
        { 160, 120, 693, 380, { 494, 371 } },
        { 500, 372, 693, 380, { 500, 372 } },
        // Already at both limits: kept.
        { 683, 370, 693, 380, { 683, 370 } },
        { 1, 1, 693, 380, { 371, 371 } },
        { 300, 0, 693, 380, { 300, 0 } },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.Width) + "x" + std::to_string(item.Height));
        EXPECT_EQ(EnlargedPictureSize(item.Width, item.Height, item.AreaWidth, item.AreaHeight), item.Expected);
    }
}

struct BarCase {
    const char* Name;
    int32_t Playback;
    int32_t BarBefore;
    int32_t BarAfter;
    std::vector<std::string> Calls;
};

// A move back always seeks; a move forward only past playback; the timer's own moves never.
TEST_F(MediaPanelTest, ThePositionBarSeeksBackAlwaysAndForwardOnlyPastPlayback)
{
    const std::array<BarCase, 4> cases { {
        { "dragged back", 20000, 20000, 10000, { "SetPosition 10000", "Play" } },
        { "dragged forward past playback", 20000, 20000, 25000, { "SetPosition 25000", "Play" } },
        { "dragged forward behind playback", 20000, 10000, 15000, {} },
        { "the timer's update", 23000, 20000, 23000, {} },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        OpenVideoAt(item.BarBefore);
        Player().CurrentPosition = item.Playback;

        if (std::string(item.Name) == "the timer's update")
            Panel().OnPositionTimer();
        else
            Panel().SetPositionBarValue(item.BarAfter);

        EXPECT_EQ(Player().Calls, item.Calls);
        EXPECT_EQ(Panel().LastTrackPosition, item.BarAfter);
        EXPECT_EQ(Panel().PositionBarValue(), item.BarAfter);
        Main->HideMediaPanel();
    }
}

// A hide or a toolbar button handled while the seek lets messages through
// closes the device; the seek then stops instead of commanding a closed player.
TEST_F(MediaPanelTest, ASeekStopsWhenTheDeviceIsClosedMeanwhile)
{
    const std::array<const char*, 3> interruptions { "hide button", "home button", "navigation" };
    for (std::string interruption : interruptions) {
        SCOPED_TRACE(interruption);
        OpenVideoAt(20000);
        App().WhileProcessingMessages = [&] {
            if (interruption == "hide button")
                Panel().HidePanel();
            else if (interruption == "home button")
                Main->OnHomeClicked();
            else
                Navigate("/index.html");
        };

        Panel().SetPositionBarValue(5000);

        EXPECT_EQ(Player().Calls, (std::vector<std::string> { "Stop", "Eject", "Close" }));
        EXPECT_EQ(Player().DeviceID(), 0);
        EXPECT_FALSE(Panel().get_visible());
        EXPECT_TRUE(Panel().HideButton.is_sensitive());
        EXPECT_TRUE(App().ErrorReports.empty());
        Main->OnButtonCoolDown();
    }
}

TEST_F(MediaPanelTest, StopReturnsToTheStartWithoutSeekingAndASecondStopDoesNothing)
{
    OpenVideoAt(7000);
    Panel().OnStopClicked();
    EXPECT_EQ(Player().Calls, (std::vector<std::string> { "Stop", "Rewind" }));
    EXPECT_EQ(Panel().PositionBarValue(), 0);
    EXPECT_EQ(Panel().LastTrackPosition, 0);

    Player().Calls.clear();
    Panel().OnStopClicked();
    EXPECT_TRUE(Player().Calls.empty());
}

struct JumpCase {
    int32_t From;
    bool Forward;
    std::vector<std::string> Calls;
    int32_t BarAfter;
};

// The target goes to the player unclamped; the bar then follows the player,
// whose move reaches the bar's own handler, and playback goes on.
TEST_F(MediaPanelTest, JumpsPassTheTargetUnclampedThenFollowThePlayerAndPlay)
{
    const std::array<JumpCase, 4> cases { {
        { 30000, false, { "SetPosition 25000", "SetPosition 25000", "Play", "Play" }, 25000 },
        { 3000, false, { "SetPosition -2000", "SetPosition 0", "Play", "Play" }, 0 },
        { 30000, true, { "SetPosition 35000", "Play" }, 35000 },
        { 58000, true, { "SetPosition 63000", "Play" }, 60000 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.From) + (item.Forward ? " forward" : " back"));
        OpenVideoAt(item.From);
        if (item.Forward)
            Panel().OnJumpForwardClicked();
        else
            Panel().OnJumpBackClicked();
        EXPECT_EQ(Player().Calls, item.Calls);
        EXPECT_EQ(Panel().PositionBarValue(), item.BarAfter);
        Main->HideMediaPanel();
    }
}

TEST_F(MediaPanelTest, ThePlayerButtonsAndTheTimerDoNothingWithoutADevice)
{
    Follow("/media/clip.avi");
    Main->HideMediaPanel();
    Player().Calls.clear();
    Panel().OnPlayClicked();
    Panel().OnPauseClicked();
    Panel().OnStopClicked();
    Panel().OnJumpBackClicked();
    Panel().OnJumpForwardClicked();
    Panel().OnPositionTimer();
    Panel().OnSizeToggleClicked();
    EXPECT_TRUE(Player().Calls.empty());
}

// Real clicks through the X server: play, pause and stop reach the player.
TEST_F(MediaPanelTest, TheButtonsAnswerRealClicks)
{
    OpenVideoAt(4000);
    RunFor(100);
    for (ImageButton* button : { &Panel().PlayButton, &Panel().PauseButton, &Panel().StopButton }) {
        PressOn(*button, 1);
        ReleaseOn(*button, 1);
    }
    EXPECT_EQ(Player().Calls, (std::vector<std::string> { "Play", "Pause", "Stop", "Rewind" }));
}

struct PressStep {
    bool Press;
    unsigned Button;
    int TopAfter;
};

// Relative moves: each press but the right one a pixel down, each such release a pixel up.
TEST_F(MediaPanelTest, ThePressedLookMovesEachButtonByOnePixelFromWhereItIs)
{
    OpenVideoAt(0);
    const std::array<PressStep, 6> steps { {
        { true, 1, 3 },
        { true, 2, 4 },
        { true, 3, 4 },
        { false, 3, 4 },
        { false, 1, 3 },
        { false, 2, 2 },
    } };
    for (ImageButton* button : { &Panel().PlayButton, &Panel().PauseButton, &Panel().StopButton }) {
        for (const auto& step : steps) {
            if (step.Press)
                button->Press(step.Button);
            else
                button->Release(step.Button, false);
            EXPECT_EQ(button->Top(), step.TopAfter);
        }
    }
    for (ImageButton* button : { &Panel().JumpBackButton, &Panel().JumpForwardButton }) {
        button->Press(1);
        EXPECT_EQ(button->Top(), 7);
        button->Release(1, false);
        EXPECT_EQ(button->Top(), 6);
    }
}

struct VolumeCase {
    const char* Name;
    bool Press;
    double X;
    bool Held;
    std::vector<uint32_t> Writes;
    int BarAfter;
};

TEST_F(MediaPanelTest, TheVolumeBarSetsBothChannelsFromThePointer)
{
    const std::array<VolumeCase, 6> cases { {
        { "press at the left edge", true, 0, false, { 0 }, 1 },
        { "press at the last pixel", true, 59, false, { 64428u | 64428u << 16 }, 64428 },
        { "press in the middle", true, 30.7, false, { 32760u | 32760u << 16 }, 32760 },
        { "dragged past the right edge", false, 75, true, { 65520u | 65520u << 16 }, 65520 },
        { "dragged past the left edge", false, -4, true, { 0 }, 1 },
        { "moved with no button held", false, 30, false, {}, 4242 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        Panel().VolumeBar.SetPosition(4242);
        Platform.Volume.Writes.clear();
        if (item.Press)
            Panel().OnVolumePressed(item.X);
        else
            Panel().OnVolumeMoved(item.X, item.Held);
        EXPECT_EQ(Platform.Volume.Writes, item.Writes);
        EXPECT_EQ(Panel().VolumeBar.Position(), item.BarAfter);
        EXPECT_TRUE(Panel().MuteButton.get_visible());
    }
}

TEST_F(MediaPanelTest, MuteThenUnmuteRestoresBothChannelsExactly)
{
    Platform.Volume.Value = 0x20001000u;
    Panel().OnMutePressed();
    EXPECT_EQ(Platform.Volume.Value, 0u);
    EXPECT_EQ(Panel().VolumeBar.Position(), 1);
    EXPECT_TRUE(Panel().UnmuteButton.get_visible());
    EXPECT_FALSE(Panel().MuteButton.get_visible());

    Panel().OnUnmutePressed();
    EXPECT_EQ(Platform.Volume.Value, 0x20001000u);
    EXPECT_EQ(Panel().VolumeBar.Position(), 0x1000);
    EXPECT_TRUE(Panel().MuteButton.get_visible());
    EXPECT_FALSE(Panel().UnmuteButton.get_visible());
}

// A volume set while muted shows the speaker on again and leaves the saved volume unused.
TEST_F(MediaPanelTest, AVolumeChangeWhileMutedDoesNotRestoreTheSavedVolume)
{
    Platform.Volume.Value = 0x20001000u;
    Panel().OnMutePressed();
    Panel().OnVolumePressed(30);
    EXPECT_EQ(Platform.Volume.Value, 32760u | 32760u << 16);
    EXPECT_TRUE(Panel().MuteButton.get_visible());
    EXPECT_FALSE(Panel().UnmuteButton.get_visible());
    EXPECT_EQ(Panel().SavedVolume, 0x20001000u);

    // An open shows the left channel of the volume in force.
    Platform.Volume.Value = 0x7000ABCDu;
    Follow("/media/song.mp3");
    EXPECT_EQ(Panel().VolumeBar.Position(), 0xABCD);
}

TEST_F(MediaPanelTest, AMissingEntryIsSaidOnTheBlackAreaAndWritesNothing)
{
    Follow("/media/missing.wav");
    EXPECT_TRUE(Panel().get_visible());
    EXPECT_EQ(Panel().VideoDisplayCaption.get_text(), "Multimedia file not found");
    EXPECT_TRUE(Panel().VideoDisplay.get_visible());
    EXPECT_EQ(Panel().VideoDisplayWidth(), 693 / 2);
    EXPECT_EQ(Panel().VideoDisplayHeight(), 380 / 3);
    EXPECT_TRUE(Panel().HideButton.get_visible());
    EXPECT_EQ(ControlsState(), "0000");
    EXPECT_TRUE(Player().Calls.empty());
    EXPECT_TRUE(Main->MediaTempPath.empty());
    EXPECT_TRUE(Main->MediaFolder.MadePath().empty());
}

// The failure text is shown over the black area; the file stays until the hide.
TEST_F(MediaPanelTest, AFileThePlayerRefusesIsSaidInThePanelAndKeptUntilTheHide)
{
    Player().OpenError = "no decoder for this stream";
    Follow("/media/clip.avi");
    EXPECT_TRUE(Panel().get_visible());
    EXPECT_EQ(Panel().PanelCaption.get_text(), MediaFailedText);
    EXPECT_TRUE(Panel().PanelCaption.get_visible());
    int captionLeft = 0;
    int captionTop = 0;
    Panel().PanelCaption.translate_coordinates(Panel().VideoArea, 0, 0, captionLeft, captionTop);
    EXPECT_GE(captionLeft, 0);
    EXPECT_GE(captionTop, 0);
    EXPECT_FALSE(Panel().VideoDisplay.get_visible());
    EXPECT_FALSE(Panel().HideButton.get_visible());
    EXPECT_EQ(ControlsState(), "0000");
    EXPECT_FALSE(Panel().PositionTimer.Enabled());
    EXPECT_TRUE(Exists(Main->MediaTempPath));

    EXPECT_FALSE(Navigate("/index.html"));
    EXPECT_FALSE(Panel().get_visible());
    EXPECT_FALSE(Exists(Main->MediaTempPath));
    EXPECT_EQ(Panel().PanelCaption.get_text(), "");
}

// The player lost its device while the picture area was being drawn: the panel goes.
TEST_F(MediaPanelTest, ADeviceClosedDuringTheOpenHidesThePanel)
{
    bool cancel = false;
    int messagePoints = 0;
    std::function<void()> closeAtTheFourthPoint = [&] {
        if (++messagePoints == 4)
            Player().Close();
        else
            App().WhileProcessingMessages = closeAtTheFourthPoint;
    };
    App().WhileProcessingMessages = closeAtTheFourthPoint;
    Browser().OnBeforeNavigate("http://127.0.0.1:" + std::to_string(Main->ServerPort) + "/media/clip.avi", cancel);
    EXPECT_EQ(messagePoints, 4);
    EXPECT_FALSE(Panel().get_visible());
    EXPECT_EQ(std::count(Player().Calls.begin(), Player().Calls.end(), "Play"), 0);
}

// Every state ends in the same hidden one.
TEST_F(MediaPanelTest, HidingFromEveryStateLeavesTheSameHiddenPanel)
{
    const std::array<const char*, 7> states { "hidden", "loading", "not found", "failed", "playing video",
        "playing sound", "paused" };
    for (std::string state : states) {
        SCOPED_TRACE(state);
        Player().OpenError = state == "failed" ? "cannot" : "";
        std::string file;
        if (state == "loading") {
            // A navigation handled while the wait text is drawn.
            App().WhileProcessingMessages = [&] { App().WhileProcessingMessages = [&] { Main->HideMediaPanel(); }; };
            Follow("/media/clip.avi");
        } else if (state == "not found") {
            Follow("/media/none.avi");
        } else if (state != "hidden") {
            Follow(state == "playing sound" ? "/media/song.mp3" : "/media/clip.avi");
            file = Main->MediaTempPath;
            EXPECT_TRUE(Exists(file));
            if (state == "paused")
                Panel().OnPauseClicked();
        }

        Main->HideMediaPanel();

        EXPECT_FALSE(Panel().get_visible());
        EXPECT_EQ(Player().DeviceID(), 0);
        EXPECT_FALSE(Panel().PositionTimer.Enabled());
        EXPECT_EQ(ControlsState(), "0000");
        EXPECT_EQ(Panel().PositionBarValue(), 0);
        EXPECT_FALSE(Panel().HideButton.get_visible());
        EXPECT_FALSE(Panel().SizeToggle.get_visible());
        EXPECT_FALSE(Panel().VideoDisplay.get_visible());
        EXPECT_EQ(Panel().VideoDisplayCaption.get_text(), "");
        EXPECT_EQ(Panel().PanelCaption.get_text(), "");
        if (!Main->MediaTempPath.empty()) {
            EXPECT_FALSE(Exists(Main->MediaTempPath));
        }
        EXPECT_TRUE(App().ErrorReports.empty());
    }
    Player().OpenError.clear();
}

TEST_F(MediaPanelTest, TheTimerKeepsTheBarWithPlaybackEveryThreeSeconds)
{
    OpenVideoAt(1000);
    Player().CurrentPosition = 4000;
    EXPECT_TRUE(Panel().PositionTimer.Enabled());
    EXPECT_TRUE(RunUntil([&] { return Panel().PositionBarValue() == 4000; }, 4500));
    EXPECT_TRUE(Player().Calls.empty());
}

}
}
