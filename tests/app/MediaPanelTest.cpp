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
    // The fixed seed gives the same bytes in every run, so a failure can be repeated. Irregular
    // data also makes a read from the wrong place show up, which a constant filling would hide.
    std::mt19937 generator(7);
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(generator());
    return bytes;
}

bool IsVisible(GtkWidget* widget)
{
    // Tells the widget's own flag and does not look at its parents. A child of the hidden panel
    // can still count as visible, which is why the tests check the children one by one after a
    // hide.
    return gtk_widget_get_visible(widget);
}

std::string LabelText(GtkLabel* label)
{
    // The label keeps its text; the returned string is a copy that outlives a change of the
    // caption.
    return gtk_label_get_text(label);
}

std::string TooltipOf(GtkWidget* widget)
{
    // GTK hands out a new string here, which the wrapper frees once its text has been copied.
    return quire::OwnedText(gtk_widget_get_tooltip_text(widget)).String();
}


class MediaPanelTest : public ViewerTest {
protected:
    // The book is complete before it is opened, with one video, one sound and one large entry.
    // Paths the tests use as missing, such as "/media/missing.wav", are simply not added.
    void SetUp() override
    {
        TestBook book = PlainTestBook();
        // The window's designed client size, which gives the panel its designed 715 x 437.
        book.Options["WindowWidth"] = "761";
        book.Options["WindowHeight"] = "531";
        book.Entries.push_back({ "/media/clip.avi", Bytes("a clip") });
        book.Entries.push_back({ "/media/song.mp3", Bytes("a song") });
        // BigEntry is declared at the end of the class but is a data member, so it is filled
        // before SetUp runs.
        book.Entries.push_back({ "/media/film.mpg", BigEntry });
        Open(book);
        ShowAndWait(Main->Window());
    }

    MediaPanel& Panel() { return Main->MediaPanel(); }
    // Follows the pointer at every call, so it may only be used once the window has made its
    // player.
    FakeMediaPlayer& Player() { return *Platform.LastPlayer; }

    // The browser reports a navigation to the path; gives back whether it was cancelled.
    bool Navigate(const std::string& path)
    {
        NavigationDecision decision("http://127.0.0.1:" + std::to_string(Main->ServerPort()) + path);
        // Calls the handler the viewer has installed on the browser, just as a real browser would
        // before it loads a page.
        Browser().OnBeforeNavigate(decision);
        // Gives the loop 20 ms for layout and drawing that the handler has only queued.
        RunFor(20);
        // A media link is cancelled in the browser because the panel takes it over; an ordinary
        // page such as "/index.html" is not.
        return decision.Ignored();
    }
    // Follows a media link, which the navigation control hands to the panel.
    void Follow(const std::string& path) { EXPECT_TRUE(Navigate(path)); }

    // Opens the video, clears the record and puts the bar where playback is.
    void OpenVideoAt(int32_t position)
    {
        Follow("/media/clip.avi");
        // A failed assertion leaves only this helper, and the calling test goes on.
        ASSERT_TRUE(Player().IsOpen());
        // Playback is moved first and the bar then follows through the timer's handler. Setting
        // the bar directly would count as the user's move and could seek.
        Player().CurrentPosition = position;
        Panel().OnPositionTimer();
        // What the opening did is dropped last, so a test sees only the calls it causes itself.
        Player().Calls.clear();
    }

    std::string ControlsState()
    {
        // The digits stand for play, pause, stop and the position bar, in that order: "1111" with
        // media open, "0000" without.
        std::string state;
        for (GtkWidget* control : { Panel().PlayButton().Widget(), Panel().PauseButton().Widget(),
                 Panel().StopButton().Widget(), Panel().PositionBar() })
            state += gtk_widget_is_sensitive(control) ? '1' : '0';
        return state;
    }

    // Far larger than a single read, so the reading test needs many pieces. It is built anew for
    // every test in this class.
    const std::vector<uint8_t> BigEntry = NoiseBytes(3'700'000);
};

// Left and Top are measured from the panel's corner, not from the widget's direct parent.
struct Placement {
    const char* Name;
    GtkWidget* Widget;
    int Left;
    int Top;
    int Width;
    int Height;
};

TEST_F(MediaPanelTest, LaysOutItsControlsAsDesignedAndStartsHiddenAndDisabled)
{
    EXPECT_FALSE(IsVisible(Panel().Widget()));
    EXPECT_EQ(ControlsState(), "0000");
    // The bar starts with a maximum of 10 until a first medium brings its own length; a later test
    // depends on this.
    EXPECT_EQ(Panel().PositionBarMax(), 10);
    EXPECT_EQ(Panel().PositionBarValue(), 0);
    EXPECT_EQ(Panel().PositionTimer().Interval(), 3000u);
    EXPECT_FALSE(Panel().PositionTimer().Enabled());
    EXPECT_STREQ(gtk_label_get_text(Panel().VolumeLabel()), "Volume");

    Panel().Show();
    // A widget that has not been laid out reports a width of 1, so anything larger means that the
    // layout has run.
    RunUntil([&] { return gtk_widget_get_allocated_width(Panel().Widget()) > 1; });
    RunFor(50);
    int panelLeft = 0;
    int panelTop = 0;
    // The panel lies over the browser area, its parent.
    gtk_widget_translate_coordinates(Panel().Widget(), gtk_widget_get_parent(Panel().Widget()), 0, 0, &panelLeft, &panelTop);
    EXPECT_EQ(panelLeft, 8);
    EXPECT_EQ(panelTop, 6);
    EXPECT_EQ(gtk_widget_get_allocated_width(Panel().Widget()), MediaPanelWidth);
    EXPECT_EQ(gtk_widget_get_allocated_height(Panel().Widget()), MediaPanelHeight);

    // The picture area's place is written as the black area's corner plus its place inside that:
    // 11 + 194 and 9 + 122.
    const std::array<Placement, 12> placements { {
        { "black area", Panel().VideoArea(), 11, 9, 693, 380 },
        { "controls", Panel().ControlsPanel(), 5, 392, 701, 41 },
        { "play", Panel().PlayButton().Widget(), 9, 394, 44, 38 },
        { "pause", Panel().PauseButton().Widget(), 48, 394, 44, 38 },
        { "stop", Panel().StopButton().Widget(), 87, 394, 44, 38 },
        { "volume label", GTK_WIDGET(Panel().VolumeLabel()), 148, 415, 42, 14 },
        { "volume bar", Panel().Volume().Widget(), 149, 403, 60, 11 },
        { "mute", Panel().MuteButton().Widget(), 222, 399, 26, 28 },
        { "jump back", Panel().JumpBackButton().Widget(), 543, 398, 30, 29 },
        { "jump forward", Panel().JumpForwardButton().Widget(), 575, 398, 30, 29 },
        { "position bar", Panel().PositionBar(), 607, 404, 101, 18 },
        { "picture area", Panel().VideoDisplay(), 11 + 194, 9 + 122, 320, 140 },
    } };
    // A hidden widget gets no allocation, so the picture area is shown just to be measured.
    gtk_widget_show(Panel().VideoDisplay());
    RunFor(50);
    for (const auto& item : placements) {
        SCOPED_TRACE(item.Name);
        int left = 0;
        int top = 0;
        gtk_widget_translate_coordinates(item.Widget, Panel().Widget(), 0, 0, &left, &top);
        EXPECT_EQ(left, item.Left);
        EXPECT_EQ(top, item.Top);
        EXPECT_EQ(gtk_widget_get_allocated_width(item.Widget), item.Width);
        EXPECT_EQ(gtk_widget_get_allocated_height(item.Widget), item.Height);
    }
    // These three have no place in the table because they stay hidden until the panel's state
    // calls for them.
    EXPECT_FALSE(IsVisible(Panel().UnmuteButton().Widget()));
    EXPECT_FALSE(IsVisible(Panel().HideButton().Widget()));
    EXPECT_FALSE(IsVisible(Panel().SizeToggle().Widget()));
    EXPECT_EQ(TooltipOf(Panel().Volume().Widget()), "Click to change sound volume");
    EXPECT_EQ(TooltipOf(Panel().MuteButton().Widget()), "mute on/off");
    EXPECT_EQ(TooltipOf(Panel().SizeToggle().Widget()), "full window video or default size");
    EXPECT_EQ(TooltipOf(Panel().JumpBackButton().Widget()), "Rewind 5 seconds");
    EXPECT_EQ(TooltipOf(Panel().JumpForwardButton().Widget()), "Forward 5 seconds");
}

// The panel fills the browser area of a window larger than designed: the
// black area follows its four edges, the controls row its bottom, the
// right-hand group its right edge.
TEST_F(ViewerTest, TheMediaPanelsBlackAreaAndControlsFollowItsSize)
{
    TestBook book = PlainTestBook();
    // The window is opened 100 wider and 60 higher than the designed 761 x 531. The plain viewer
    // fixture is used because the panel's own one has already opened a window of the designed
    // size.
    book.Options["WindowWidth"] = std::to_string(761 + 100);
    book.Options["WindowHeight"] = std::to_string(531 + 60);
    Open(book);
    ShowAndWait(Main->Window());
    MediaPanel& panel = Main->MediaPanel();
    panel.Show();
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(panel.Widget()) == MediaPanelWidth + 100; }))
        << gtk_widget_get_allocated_width(panel.Widget());
    // The window's frame takes its share of the height: the panel's own growth counts.
    const int grownHeight = gtk_widget_get_allocated_height(panel.Widget()) - MediaPanelHeight;
    // If the panel had not grown, the comparisons below would pass without proving anything about
    // the height.
    ASSERT_GT(grownHeight, 0);
    // The black area gets its size after the panel does, so it is waited for separately.
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_allocated_width(panel.VideoArea()) == 693 + 100; }))
        << gtk_widget_get_allocated_width(panel.VideoArea());
    RunFor(50);
    EXPECT_EQ(gtk_widget_get_allocated_height(panel.VideoArea()), 380 + grownHeight);
    EXPECT_EQ(panel.VideoAreaWidth(), 693 + 100);
    EXPECT_EQ(panel.VideoAreaHeight(), 380 + grownHeight);
    int left = 0;
    int top = 0;
    gtk_widget_translate_coordinates(panel.ControlsPanel(), panel.Widget(), 0, 0, &left, &top);
    // The controls row keeps its height and moves down by the whole growth, while its width takes
    // the extra 100.
    EXPECT_EQ(top, 392 + grownHeight);
    EXPECT_EQ(gtk_widget_get_allocated_width(panel.ControlsPanel()), 701 + 100);
    gtk_widget_translate_coordinates(panel.PositionBar(), panel.Widget(), 0, 0, &left, &top);
    // The bar belongs to the group at the right edge, so it moves by the full 100 and does not get
    // wider.
    EXPECT_EQ(left, 607 + 100);
    EXPECT_EQ(top, 404 + grownHeight);
}

// One opening: the natural size the player reports, the picture rectangles written to it, and
// where the picture area ends up inside the black area.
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
    // Places are half of what is left of 693 x 380: 320 x 240 gives 186 and 70. The wide picture
    // gives -307 / 2, cut towards zero to -153, so it sticks out on both sides. For 640 x 480 the
    // rectangle is 376 high from 4 down; the area counts 372 of that, which leaves 96 and 4.
    const std::array<OpenCase, 4> cases { {
        { "/media/clip.avi", 320, 240, {}, true, 186, 70, 320, 240 },
        { "/media/clip.avi", 640, 480, { "SetPictureRect 0,4,500,376" }, true, 96, 4, 500, 372 },
        { "/media/clip.avi", 1000, 300, {}, true, -153, 40, 1000, 300 },
        { "/media/song.mp3", 0, 0, {}, false, 346, 190, 0, 0 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.Path) + " " + std::to_string(item.NaturalWidth) + "x" + std::to_string(item.NaturalHeight));
        // The size is set before the link is followed, since the panel lays the picture out during
        // the opening.
        Player().NaturalWidth = item.NaturalWidth;
        Player().NaturalHeight = item.NaturalHeight;
        Player().Calls.clear();

        Follow(item.Path);

        ASSERT_TRUE(Player().IsOpen());
        // The order matters: the medium is rewound and a fitted rectangle written before playback
        // starts, so the first picture already has its final size.
        std::vector<std::string> expected { "Open " + std::string(item.Path), "Rewind" };
        expected.insert(expected.end(), item.RectWrites.begin(), item.RectWrites.end());
        expected.push_back("Play");
        EXPECT_EQ(Player().Calls, expected);
        EXPECT_EQ(Player().Display, GTK_CONTAINER(Panel().VideoDisplayContent()));
        EXPECT_EQ(IsVisible(Panel().VideoDisplay()), item.PictureShown);
        EXPECT_EQ(IsVisible(Panel().SizeToggle().Widget()), item.PictureShown);
        EXPECT_TRUE(IsVisible(Panel().HideButton().Widget()));
        EXPECT_EQ(LabelText(Panel().VideoDisplayCaption()), "");
        EXPECT_EQ(Panel().VideoDisplayLeft(), item.DisplayLeft);
        EXPECT_EQ(Panel().VideoDisplayTop(), item.DisplayTop);
        EXPECT_EQ(Panel().VideoDisplayWidth(), item.DisplayWidth);
        EXPECT_EQ(Panel().VideoDisplayHeight(), item.DisplayHeight);
        EXPECT_EQ(ControlsState(), "1111");
        EXPECT_TRUE(Panel().PositionTimer().Enabled());
        EXPECT_FALSE(Panel().FullWindowVideo());
        // Closes the medium, so the next row begins with a fresh opening.
        Panel().HidePanel();
    }
}

// The bar still has its maximum of 10 when the first position is set; the
// media's length comes right after. The next open starts from the previous length.
TEST_F(MediaPanelTest, TheFirstOpenSetsThePositionWithinTheStartingMaximum)
{
    Player().PositionOnPlay = 1234;
    Follow("/media/clip.avi");
    // The player stands at 1234, but the bar cannot go beyond its maximum of 10 at that moment.
    EXPECT_EQ(Panel().PositionBarValue(), 10);
    EXPECT_EQ(Panel().PositionBarMax(), 60000);
    EXPECT_EQ(Panel().LastTrackPosition(), 10);
    Panel().HidePanel();

    Player().LengthMs = 90000;
    Follow("/media/clip.avi");
    // The maximum left by the first opening was 60000, so 1234 now fits and is kept; only then
    // does the maximum become 90000.
    EXPECT_EQ(Panel().PositionBarValue(), 1234);
    EXPECT_EQ(Panel().PositionBarMax(), 90000);
}

// Expected is the number of bytes that come back, which is less than Count where the entry ends
// first.
struct ReadCase {
    const char* What;
    uint64_t Position;
    size_t Count;
    size_t Expected;
};

// The player reads the entry straight from the book, unscrambled, in the
// pieces and at the places its demuxer asks for; nothing is written to disk.
TEST_F(MediaPanelTest, ThePlayerReadsALargeEntryStraightFromTheBookAtAnyPlace)
{
    Follow("/media/film.mpg");
    ASSERT_NE(Player().Stream, nullptr);
    EXPECT_EQ(Player().Stream->Size(), BigEntry.size());
    // An empty path means that no folder was ever made for media files, so the stream cannot come
    // from a copy on disk.
    EXPECT_TRUE(Main->MediaFolder().MadePath().empty()) << "a folder was made for the media";

    const std::string whole(BigEntry.begin(), BigEntry.end());
    std::string readOn;
    // The amount read so far is the next position, and the first empty piece ends the loop. The
    // last piece is a short one: 56 full pieces make 3,669,176 bytes, which leaves 30,824.
    for (std::string piece; !(piece = Player().ReadStream(readOn.size(), 65'521)).empty();)
        readOn += piece;
    // The comparison is made inside EXPECT_TRUE, so a mismatch prints the number of bytes and not
    // both strings of 3.7 million.
    EXPECT_TRUE(readOn == whole) << "read on in pieces, " << readOn.size() << " bytes";

    const size_t size = BigEntry.size();
    // The third row begins exactly where the second one stopped, at 3 + 100,000 past the middle.
    // The last three cover the end: 5 bytes are left of the 4096 asked for, then none at the end
    // or beyond it.
    const std::array<ReadCase, 6> cases { {
        { "back to the start", 0, 4096, 4096 },
        { "a jump into the middle", size / 2 + 3, 100'000, 100'000 },
        { "on from there", size / 2 + 100'003, 7, 7 },
        { "across the end", size - 5, 4096, 5 },
        { "at the end", size, 10, 0 },
        { "past the end", size + 1000, 10, 0 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.What);
        std::string bytes = Player().ReadStream(item.Position, item.Count);
        ASSERT_EQ(bytes.size(), item.Expected);
        // substr throws when it starts past the end, so the position is held to the size; for the
        // last row that gives an empty string.
        EXPECT_TRUE(bytes == whole.substr(std::min<size_t>(item.Position, size), item.Expected));
    }
}

// RectWritten is null where the toggle must write no rectangle at all.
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
    // The rectangle is 5 lower than the enlarged size: 320 x 240 grows to 496 x 372 and is written
    // as 496 x 367. The area is then centred with that height, (693 - 496) / 2 = 98 and (380 -
    // 367) / 2 = 6.
    const std::array<SizeCase, 5> cases { {
        { 320, 240, "SetPictureRect 0,0,496,367", 98, 6, 496, 367 },
        { 160, 120, "SetPictureRect 0,0,494,366", 99, 7, 494, 366 },
        // Fitted at the open to 500 x 372, it is past the limit at once.
        { 640, 480, "SetPictureRect 0,0,500,367", 96, 6, 500, 367 },
        // Under 100 pixels high it grows a pixel at a time, and the growth ends.
        { 50, 40, "SetPictureRect 0,0,463,366", 115, 7, 463, 366 },
        // Without height there are no proportions: it keeps its size.
        { 200, 0, nullptr, 246, 190, 200, 0 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.NaturalWidth) + "x" + std::to_string(item.NaturalHeight));
        Player().NaturalWidth = item.NaturalWidth;
        Player().NaturalHeight = item.NaturalHeight;
        Follow("/media/clip.avi");
        // The opening may have written a rectangle of its own, as it does for 640 x 480; only the
        // toggle's calls are wanted here.
        Player().Calls.clear();

        Panel().OnSizeToggleClicked();

        std::vector<std::string> expected;
        if (item.RectWritten)
            expected.push_back(item.RectWritten);
        // Play follows in every case, even when the size has not changed.
        expected.push_back("Play");
        EXPECT_EQ(Player().Calls, expected);
        EXPECT_EQ(Panel().VideoDisplayLeft(), item.Left);
        EXPECT_EQ(Panel().VideoDisplayTop(), item.Top);
        EXPECT_EQ(Panel().VideoDisplayWidth(), item.Width);
        EXPECT_EQ(Panel().VideoDisplayHeight(), item.Height);
        EXPECT_TRUE(Panel().FullWindowVideo());

        Player().Calls.clear();
        Panel().OnSizeToggleClicked();
        // An all-zero rectangle gives the picture its natural size back.
        EXPECT_EQ(Player().Calls, (std::vector<std::string> { "SetPictureRect 0,0,0,0", "Play" }));
        // Restoring means the natural size, not the fitted one of the opening: 640 x 480 comes
        // back in full and lies at 26 and -50, higher than the black area.
        EXPECT_EQ(Panel().VideoDisplayWidth(), item.NaturalWidth);
        EXPECT_EQ(Panel().VideoDisplayHeight(), item.NaturalHeight);
        EXPECT_EQ(Panel().VideoDisplayLeft(), (693 - item.NaturalWidth) / 2);
        EXPECT_EQ(Panel().VideoDisplayTop(), (380 - item.NaturalHeight) / 2);
        EXPECT_FALSE(Panel().FullWindowVideo());
        Panel().HidePanel();
    }
}

struct EnlargeCase {
    int Width;
    int Height;
    int AreaWidth;
    int AreaHeight;
    PictureSize Expected;
};

// Works on the calculation alone, without a window or a player.
TEST(EnlargedPictureSizeTest, GrowsInHundredthsUntilItPassesTheArea)
{
    // The fourth row marks the limits, 10 less than the area each way. Growth ends at the first
    // height past 370, which is 372 from 240 and 371 from 120 or 1. The width keeps the
    // proportions and loses its fraction: 371 x 4 / 3 gives 494. A height of 0 is returned
    // unchanged.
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

// A picture taller than the black area opens 4:3, 4 pixels down, within it;
// the picture area's size counts the offset against the size.
TEST(PictureFitTest, OnlyAPictureTallerThanTheAreaOpensFitted)
{
    struct Case {
        PictureRect Natural;
        int AreaHeight;
        PictureRect Opening;
        PictureSize Area;
    };
    // A height equal to the area's is not taller, so 640 x 380 is kept. At 480 the rectangle
    // becomes 500 x 376, 4 down, and the area counts 376 - 4 = 372.
    const std::array<Case, 4> cases { {
        { { 0, 0, 320, 240 }, 380, { 0, 0, 320, 240 }, { 320, 240 } },
        { { 0, 0, 640, 380 }, 380, { 0, 0, 640, 380 }, { 640, 380 } },
        { { 0, 0, 640, 480 }, 380, { 0, 4, 500, 376 }, { 500, 372 } },
        { { 0, 0, 0, 0 }, 380, { 0, 0, 0, 0 }, { 0, 0 } },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.Natural.Width) + "x" + std::to_string(item.Natural.Height));
        PictureRect opening = OpeningPictureRect(item.Natural, item.AreaHeight);
        EXPECT_EQ(opening, item.Opening);
        // The area is worked out from the opening rectangle, not from the natural one, so the two
        // functions are checked as the chain the panel needs.
        EXPECT_EQ(PictureAreaSize(opening), item.Area);
    }
}

// Playback is where the player is when the bar moves; BarBefore is where the bar stood until then.
// The two differ in the rows that matter most.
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
    // In the third row the bar goes from 10000 to 15000 while playback is at 20000. It is a move
    // forward, but not past playback, so nothing is sent. The timer's row moves the bar to 23000,
    // which equals playback.
    const std::array<BarCase, 4> cases { {
        { "dragged back", 20000, 20000, 10000, { "SetPosition 10000", "Play" } },
        { "dragged forward past playback", 20000, 20000, 25000, { "SetPosition 25000", "Play" } },
        { "dragged forward behind playback", 20000, 10000, 15000, {} },
        { "the timer's update", 23000, 20000, 23000, {} },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        OpenVideoAt(item.BarBefore);
        // Moves playback alone, after the helper has put both at BarBefore, so the bar and the
        // player can disagree.
        Player().CurrentPosition = item.Playback;

        if (std::string(item.Name) == "the timer's update")
            Panel().OnPositionTimer();
        else
            Panel().SetPositionBarValue(item.BarAfter);

        EXPECT_EQ(Player().Calls, item.Calls);
        // The last position follows every move, with or without a seek, because the next move is
        // judged as back or forward against it.
        EXPECT_EQ(Panel().LastTrackPosition(), item.BarAfter);
        EXPECT_EQ(Panel().PositionBarValue(), item.BarAfter);
        Panel().HidePanel();
    }
}

// A hide or a toolbar button handled while the seek lets messages through
// closes the device; the seek then stops instead of commanding a closed player.
TEST_F(MediaPanelTest, ASeekStopsWhenTheDeviceIsClosedMeanwhile)
{
    const std::array<const char*, 3> interruptions { "hide button", "home button", "navigation" };
    // The loop variable is a string, so the comparisons below compare text and not pointers.
    for (std::string interruption : interruptions) {
        SCOPED_TRACE(interruption);
        OpenVideoAt(20000);
        // The hook runs at the point where the seek lets waiting messages through, which is where
        // a real click or link would be handled.
        App().WhileProcessingMessages = [&] {
            if (interruption == "hide button")
                Panel().HidePanel();
            else if (interruption == "home button")
                Main->Toolbar().OnHome();
            else
                Navigate("/index.html");
        };

        // 5000 lies behind 20000, so this is a move back and begins a seek every time.
        Panel().SetPositionBarValue(5000);

        // Only the closing is on record. Neither "SetPosition" nor "Play" may follow it, since the
        // device is gone by then.
        EXPECT_EQ(Player().Calls, (std::vector<std::string> { "Stop", "Close" }));
        EXPECT_FALSE(Player().IsOpen());
        EXPECT_FALSE(IsVisible(Panel().Widget()));
        // A seek that is broken off must still leave the hide button usable for the next medium.
        EXPECT_TRUE(gtk_widget_is_sensitive(Panel().HideButton().Widget()));
        EXPECT_TRUE(App().ErrorReports.empty());
        // Home has disabled the navigation buttons; the tick enables them again for the next
        // round.
        Main->Toolbar().OnCoolDown();
    }
}

TEST_F(MediaPanelTest, StopReturnsToTheStartWithoutSeekingAndASecondStopDoesNothing)
{
    OpenVideoAt(7000);
    Panel().OnStopClicked();
    // The bar goes from 7000 to 0, which is a move back, yet no "SetPosition" appears: this move
    // is the panel's own and must not be taken for the user's.
    EXPECT_EQ(Player().Calls, (std::vector<std::string> { "Stop", "Rewind" }));
    EXPECT_EQ(Panel().PositionBarValue(), 0);
    EXPECT_EQ(Panel().LastTrackPosition(), 0);

    Player().Calls.clear();
    Panel().OnStopClicked();
    // A stopped medium is already at its start, so a second stop sends nothing.
    EXPECT_TRUE(Player().Calls.empty());
}

struct JumpCase {
    int32_t From;
    bool Forward;
    std::vector<std::string> Calls;
    int32_t BarAfter;
};

// The target goes to the player unclamped; the bar then follows the player,
// whose move reaches the bar's own handler, and playback goes on, except
// after a jump forward that reaches the end: playing on from there would
// start the clip again, so it stays at the end.
TEST_F(MediaPanelTest, JumpsPassTheTargetUnclampedThenFollowThePlayerAndPlay)
{
    // From 30000 back, the jump sends 25000; the bar then moves back, and its handler seeks and
    // plays once more before the jump's own "Play". From 3000 the player gets -2000 and settles at
    // 0. A jump forward moves playback first, so the bar is not past it and adds no seek. 54999
    // stops one short of 60000 and plays on; 55000 reaches the end and does not.
    const std::array<JumpCase, 6> cases { {
        { 30000, false, { "SetPosition 25000", "SetPosition 25000", "Play", "Play" }, 25000 },
        { 3000, false, { "SetPosition -2000", "SetPosition 0", "Play", "Play" }, 0 },
        { 30000, true, { "SetPosition 35000", "Play" }, 35000 },
        { 54999, true, { "SetPosition 59999", "Play" }, 59999 },
        { 55000, true, { "SetPosition 60000" }, 60000 },
        { 58000, true, { "SetPosition 63000" }, 60000 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::to_string(item.From) + (item.Forward ? " forward" : " back"));
        OpenVideoAt(item.From);
        if (item.Forward)
            Panel().OnJumpForwardClicked();
        else
            Panel().OnJumpBackClicked();
        EXPECT_EQ(Player().Calls, item.Calls);
        // The bar shows where the player really is, so the target of 63000 ends as 60000 here.
        EXPECT_EQ(Panel().PositionBarValue(), item.BarAfter);
        Panel().HidePanel();
    }
}

TEST_F(MediaPanelTest, ThePlayerButtonsAndTheTimerDoNothingWithoutADevice)
{
    Follow("/media/clip.avi");
    // The medium is opened and closed again, so the player object exists but has no device.
    Panel().HidePanel();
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
    // The pointer events go to places on the screen, so the panel has to be laid out and drawn
    // before the first one.
    RunFor(100);
    for (ImageButton* button : { &Panel().PlayButton(), &Panel().PauseButton(), &Panel().StopButton() }) {
        PressOn(button->Widget(), 1);
        ReleaseOn(button->Widget(), 1);
    }
    // The stop button accounts for the last two calls, since it also rewinds.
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
    // The buttons are enabled only while a medium is open.
    OpenVideoAt(0);
    // The images start at 2. Two presses add up to 4, and two releases take them back to 2; the
    // right button counts in neither direction. The toolbar's buttons differ in this, as they
    // return to a fixed place on any release.
    const std::array<PressStep, 6> steps { {
        { true, 1, 3 },
        { true, 2, 4 },
        { true, 3, 4 },
        { false, 3, 4 },
        { false, 1, 3 },
        { false, 2, 2 },
    } };
    for (ImageButton* button : { &Panel().PlayButton(), &Panel().PauseButton(), &Panel().StopButton() }) {
        for (const auto& step : steps) {
            if (step.Press)
                button->Press(step.Button);
            else
                button->Release(step.Button, false);
            EXPECT_EQ(button->Top(), step.TopAfter);
        }
    }
    // The jump buttons rest at 6, so the same single pixel shows as 7.
    for (ImageButton* button : { &Panel().JumpBackButton(), &Panel().JumpForwardButton() }) {
        button->Press(1);
        EXPECT_EQ(button->Top(), 7);
        button->Release(1, false);
        EXPECT_EQ(button->Top(), 6);
    }
}

// Press tells which handler gets the pointer; Held matters only for the moves.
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
    // One pixel is worth 1092: 59 gives 64428, and 30.7 is cut to 30 and gives 32760. Places
    // outside the bar are held to 0 and 60, so 75 gives 65520. The same value goes into the low
    // and the high half of the word, one for each channel. At volume 0 the bar still shows 1.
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
        // Puts the bar at a value no row produces, so an untouched bar can be told from one that
        // was set.
        Panel().Volume().SetPosition(4242);
        Platform.Volume.Writes.clear();
        if (item.Press)
            Panel().OnVolumePressed(item.X);
        else
            Panel().OnVolumeMoved(item.X, item.Held);
        EXPECT_EQ(Platform.Volume.Writes, item.Writes);
        EXPECT_EQ(Panel().Volume().Position(), item.BarAfter);
        EXPECT_TRUE(IsVisible(Panel().MuteButton().Widget()));
    }
}

TEST_F(MediaPanelTest, MuteThenUnmuteRestoresBothChannelsExactly)
{
    // The two halves differ, so restoring one channel's value to both would be noticed.
    Platform.Volume.Value = 0x20001000u;
    Panel().OnMutePressed();
    EXPECT_EQ(Platform.Volume.Value, 0u);
    EXPECT_EQ(Panel().Volume().Position(), 1);
    EXPECT_TRUE(IsVisible(Panel().UnmuteButton().Widget()));
    EXPECT_FALSE(IsVisible(Panel().MuteButton().Widget()));

    Panel().OnUnmutePressed();
    EXPECT_EQ(Platform.Volume.Value, 0x20001000u);
    // The bar has room for one channel and shows the low half, 0x1000.
    EXPECT_EQ(Panel().Volume().Position(), 0x1000);
    EXPECT_TRUE(IsVisible(Panel().MuteButton().Widget()));
    EXPECT_FALSE(IsVisible(Panel().UnmuteButton().Widget()));
}

// A volume set while muted shows the speaker on again and leaves the saved volume unused.
TEST_F(MediaPanelTest, AVolumeChangeWhileMutedDoesNotRestoreTheSavedVolume)
{
    Platform.Volume.Value = 0x20001000u;
    Panel().OnMutePressed();
    Panel().OnVolumePressed(30);
    // Both channels get the new value, 30 x 1092 = 32760; the difference between them before the
    // mute is gone.
    EXPECT_EQ(Platform.Volume.Value, 32760u | 32760u << 16);
    EXPECT_TRUE(IsVisible(Panel().MuteButton().Widget()));
    EXPECT_FALSE(IsVisible(Panel().UnmuteButton().Widget()));
    // The saved value is still there, but nothing has put it back into force.
    EXPECT_EQ(Panel().SavedVolume(), 0x20001000u);

    // An open shows the left channel of the volume in force.
    Platform.Volume.Value = 0x7000ABCDu;
    Follow("/media/song.mp3");
    // The low half of 0x7000ABCD is the left channel.
    EXPECT_EQ(Panel().Volume().Position(), 0xABCD);
}

TEST_F(MediaPanelTest, AMissingEntryIsSaidOnTheBlackAreaAndWritesNothing)
{
    Follow("/media/missing.wav");
    EXPECT_TRUE(IsVisible(Panel().Widget()));
    EXPECT_EQ(LabelText(Panel().VideoDisplayCaption()), "Multimedia file not found");
    EXPECT_TRUE(IsVisible(Panel().VideoDisplay()));
    // The area with the message takes half the black area's width and a third of its height, in
    // whole pixels: 346 x 126.
    EXPECT_EQ(Panel().VideoDisplayWidth(), 693 / 2);
    EXPECT_EQ(Panel().VideoDisplayHeight(), 380 / 3);
    // The panel can be closed by its button although the player's controls stay disabled.
    EXPECT_TRUE(IsVisible(Panel().HideButton().Widget()));
    EXPECT_EQ(ControlsState(), "0000");
    // The entry is looked up before the player is involved, so the player is not even asked to
    // open it.
    EXPECT_TRUE(Player().Calls.empty());
    EXPECT_EQ(Player().Stream, nullptr);
    EXPECT_TRUE(Main->MediaFolder().MadePath().empty());
}

// The failure text is shown over the black area until the hide.
TEST_F(MediaPanelTest, AFileThePlayerRefusesIsSaidInThePanelUntilTheHide)
{
    Player().OpenError = "no decoder for this stream";
    Follow("/media/clip.avi");
    EXPECT_TRUE(IsVisible(Panel().Widget()));
    EXPECT_EQ(LabelText(Panel().PanelCaption()), MediaFailedText);
    EXPECT_TRUE(IsVisible(GTK_WIDGET(Panel().PanelCaption())));
    int captionLeft = 0;
    int captionTop = 0;
    // Measured from the black area's corner, so a negative number would mean that the text begins
    // outside it.
    gtk_widget_translate_coordinates(GTK_WIDGET(Panel().PanelCaption()), Panel().VideoArea(), 0, 0, &captionLeft, &captionTop);
    EXPECT_GE(captionLeft, 0);
    EXPECT_GE(captionTop, 0);
    EXPECT_FALSE(IsVisible(Panel().VideoDisplay()));
    // Unlike after a missing entry, there is no hide button here. Following a link to an ordinary
    // page, as below, takes the panel away.
    EXPECT_FALSE(IsVisible(Panel().HideButton().Widget()));
    EXPECT_EQ(ControlsState(), "0000");
    EXPECT_FALSE(Panel().PositionTimer().Enabled());

    // The page itself is not cancelled; the browser goes on to it while the panel hides and clears
    // its text.
    EXPECT_FALSE(Navigate("/index.html"));
    EXPECT_FALSE(IsVisible(Panel().Widget()));
    EXPECT_EQ(LabelText(Panel().PanelCaption()), "");
}

// The player lost its device while the picture area was being drawn: the panel goes.
TEST_F(MediaPanelTest, ADeviceClosedDuringTheOpenHidesThePanel)
{
    NavigationDecision decision("http://127.0.0.1:" + std::to_string(Main->ServerPort()) + "/media/clip.avi");
    int messagePoints = 0;
    // A named function object is needed because the hook has to arm itself again: it serves one
    // message point and must be set anew for the next. It stops doing so at the fourth, where the
    // device is closed.
    std::function<void()> closeAtTheFourthPoint = [&] {
        if (++messagePoints == 4)
            Player().Close();
        else
            App().WhileProcessingMessages = closeAtTheFourthPoint;
    };
    App().WhileProcessingMessages = closeAtTheFourthPoint;
    Browser().OnBeforeNavigate(decision);
    // Exactly four points also shows that the opening stopped there and let no further messages
    // through.
    EXPECT_EQ(messagePoints, 4);
    EXPECT_FALSE(IsVisible(Panel().Widget()));
    // The player must not be told to play once its device is closed.
    EXPECT_EQ(std::count(Player().Calls.begin(), Player().Calls.end(), "Play"), 0);
}

// Every state ends in the same hidden one.
TEST_F(MediaPanelTest, HidingFromEveryStateLeavesTheSameHiddenPanel)
{
    const std::array<const char*, 7> states { "hidden", "loading", "not found", "failed", "playing video",
        "playing sound", "paused" };
    for (std::string state : states) {
        SCOPED_TRACE(state);
        // Set in every round, so the refusal of the "failed" state does not carry over to the
        // states after it.
        Player().OpenError = state == "failed" ? "cannot" : "";
        // The hook is set twice over: the first message point only arms the second, and the panel
        // is hidden at that one, in the middle of the opening.
        if (state == "loading") {
            // A navigation handled while the wait text is drawn.
            App().WhileProcessingMessages = [&] { App().WhileProcessingMessages = [&] { Panel().HidePanel(); }; };
            Follow("/media/clip.avi");
        } else if (state == "not found") {
            Follow("/media/none.avi");
        } else if (state != "hidden") {
            Follow(state == "playing sound" ? "/media/song.mp3" : "/media/clip.avi");
            // The player holds the book's stream for as long as the medium is open; after a
            // refused opening it holds none.
            EXPECT_EQ(Player().Stream != nullptr, state != "failed");
            if (state == "paused")
                Panel().OnPauseClicked();
        }

        // Called even when the panel is already hidden, as in the first two states, so a second
        // hide must do no harm.
        Panel().HidePanel();

        EXPECT_FALSE(IsVisible(Panel().Widget()));
        EXPECT_FALSE(Player().IsOpen());
        // A timer left running would keep asking a closed player for its position.
        EXPECT_FALSE(Panel().PositionTimer().Enabled());
        EXPECT_EQ(ControlsState(), "0000");
        EXPECT_EQ(Panel().PositionBarValue(), 0);
        EXPECT_FALSE(IsVisible(Panel().HideButton().Widget()));
        EXPECT_FALSE(IsVisible(Panel().SizeToggle().Widget()));
        EXPECT_FALSE(IsVisible(Panel().VideoDisplay()));
        EXPECT_EQ(LabelText(Panel().VideoDisplayCaption()), "");
        EXPECT_EQ(LabelText(Panel().PanelCaption()), "");
        EXPECT_EQ(Player().Stream, nullptr) << "the media was not let go";
        EXPECT_TRUE(App().ErrorReports.empty());
    }
    Player().OpenError.clear();
}

TEST_F(MediaPanelTest, TheTimerKeepsTheBarWithPlaybackEveryThreeSeconds)
{
    OpenVideoAt(1000);
    Player().CurrentPosition = 4000;
    EXPECT_TRUE(Panel().PositionTimer().Enabled());
    // The real timer is waited for here; 4500 ms covers one interval of 3000 with room to spare.
    EXPECT_TRUE(RunUntil([&] { return Panel().PositionBarValue() == 4000; }, 4500));
    // The bar moved by 3000, but the player was sent nothing: a seek at each tick would make
    // playback stutter.
    EXPECT_TRUE(Player().Calls.empty());
}

// The timer moves the bar where playback is; the keyboard focus stays where
// the user put it (the find bar, say). A move of the user's own takes it.
TEST_F(MediaPanelTest, TheTimerLeavesTheKeyboardFocusWhereItIs)
{
    GtkWidget* entry = gtk_entry_new();
    gtk_widget_set_halign(entry, GTK_ALIGN_END);
    gtk_widget_set_valign(entry, GTK_ALIGN_END);
    // The entry goes into the overlay that also holds the panel, aligned to a corner so that it
    // does not cover the panel. The overlay owns it from then on.
    gtk_overlay_add_overlay(GTK_OVERLAY(gtk_widget_get_parent(Panel().Widget())), entry);
    gtk_widget_show(entry);
    OpenVideoAt(1000);
    // The focus is set after the opening, so whatever the opening does to it cannot disturb the
    // check.
    gtk_widget_grab_focus(entry);
    ASSERT_TRUE(gtk_widget_has_focus(entry));

    Player().CurrentPosition = 4000;
    EXPECT_TRUE(RunUntil([&] { return Panel().PositionBarValue() == 4000; }, 4500));
    EXPECT_TRUE(gtk_widget_has_focus(entry));
    Player().CurrentPosition = 5000;
    // The same once more through the handler itself, without waiting for another interval.
    Panel().OnPositionTimer();
    EXPECT_EQ(Panel().PositionBarValue(), 5000);
    EXPECT_TRUE(gtk_widget_has_focus(entry));

    Panel().SetPositionBarValue(1000);
    EXPECT_FALSE(gtk_widget_has_focus(entry));
    // The focus goes to the panel as a whole, not to the bar.
    EXPECT_TRUE(gtk_widget_has_focus(Panel().Widget()));
}

// A stream whose length was unknown at the open: the bar reaches the whole
// length once the player learns it.
TEST_F(MediaPanelTest, ALengthLearntAfterTheOpenReachesThePositionBar)
{
    Player().LengthMs = 0;
    Follow("/media/song.mp3");
    EXPECT_EQ(Panel().PositionBarMax(), 0);

    Player().LengthMs = 90000;
    // Calling an empty std::function throws, so the handler is checked before it is used.
    ASSERT_TRUE(Player().OnLengthChanged);
    Player().OnLengthChanged();
    EXPECT_EQ(Panel().PositionBarMax(), 90000);
    Player().CurrentPosition = 40000;
    Panel().OnPositionTimer();
    // With the maximum still at 0 the bar could not have left its start; 40000 shows that the new
    // length is in force.
    EXPECT_EQ(Panel().PositionBarValue(), 40000);

    // After the hide a late word changes nothing.
    Panel().HidePanel();
    Player().LengthMs = 120000;
    Player().OnLengthChanged();
    // The player may still report a length after the medium is closed. The bar keeps the 90000 of
    // the last open one.
    EXPECT_EQ(Panel().PositionBarMax(), 90000);
}

// The sound follows every step of a drag; the value is remembered once, when
// the button is let go. Mute and unmute are remembered at once.
TEST_F(MediaPanelTest, TheVolumeIsRememberedWhenTheDragEnds)
{
    Platform.Volume.Writes.clear();
    Platform.Volume.Saves.clear();
    Panel().OnVolumePressed(10);
    Panel().OnVolumeMoved(20, true);
    Panel().OnVolumeMoved(30, true);
    // The press and each of the two moves set the sound at once, to 10920, 21840 and 32760.
    EXPECT_EQ(Platform.Volume.Writes.size(), 3u);
    EXPECT_TRUE(Platform.Volume.Saves.empty());
    Panel().OnVolumeReleased();
    // Only the last of the three values is remembered, not the ones the drag passed through.
    EXPECT_EQ(Platform.Volume.Saves, (std::vector<uint32_t> { 32760u | 32760u << 16 }));

    Panel().OnMutePressed();
    Panel().OnUnmutePressed();
    // Mute adds the 0 and unmute the value it restores, each without waiting for a release of the
    // volume bar.
    EXPECT_EQ(Platform.Volume.Saves, (std::vector<uint32_t> { 32760u | 32760u << 16, 0u, 32760u | 32760u << 16 }));
}

// The same through the real pointer: a press, a drag and the release.
TEST_F(MediaPanelTest, ARealDragOfTheVolumeBarIsRememberedOnce)
{
    Follow("/media/song.mp3");
    RunFor(100);
    Platform.Volume.Writes.clear();
    Platform.Volume.Saves.clear();
    PressOn(Panel().Volume().Widget(), 1);
    // Time for a save that came too early to show itself before the button is let go.
    RunFor(50);
    EXPECT_TRUE(Platform.Volume.Saves.empty());
    ReleaseOn(Panel().Volume().Widget(), 1);
    EXPECT_TRUE(RunUntil([&] { return Platform.Volume.Saves.size() == 1; }));
    EXPECT_FALSE(Platform.Volume.Writes.empty());
    // The place of the pointer on the bar is not fixed here, so the saved value is compared with
    // the one in force and not with a number.
    EXPECT_EQ(Platform.Volume.Saves.back(), Platform.Volume.Value);
}

// Where the machine lacks the plugin a file needs, the panel names it.
TEST_F(MediaPanelTest, AMissingPluginIsNamedInThePanel)
{
    Player().OpenError = "GStreamer cannot play the file";
    Player().OpenMissing = "MPEG-1 Layer 3 (MP3) decoder";
    Follow("/media/song.mp3");
    std::string caption = LabelText(Panel().PanelCaption());
    // rfind with position 0 can only match at the start, so this asks whether the caption begins
    // with the general text; the plugin's name comes after it.
    EXPECT_EQ(caption.rfind(MediaFailedText, 0), 0u) << caption;
    EXPECT_NE(caption.find("MPEG-1 Layer 3 (MP3) decoder"), std::string::npos) << caption;
    EXPECT_TRUE(IsVisible(GTK_WIDGET(Panel().PanelCaption())));

    // Any other refusal keeps the plain text.
    Panel().HidePanel();
    // Only the plugin's name is cleared. The error stays set, so the player refuses the file
    // again, this time without a plugin to name.
    Player().OpenMissing.clear();
    Follow("/media/song.mp3");
    EXPECT_EQ(LabelText(Panel().PanelCaption()), MediaFailedText);
    Player().OpenError.clear();
}

}
}
