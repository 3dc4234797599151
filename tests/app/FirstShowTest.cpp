// The first showing of the main window: the book's logo, icon and splash
// picture, and the start page at once or after the splash.

#include "ViewerFixture.h"

#include "ViewerArt.h"

#include <array>

namespace quire::testing {
namespace {

// The colour at the middle of the picture.
Colour MiddleColour(GdkPixbuf* picture)
{
    // Rows lie rowstride bytes apart, which can be more than width times channels because rows may
    // be padded, so the row offset must not be computed from the width. For a 64 by 60 picture
    // this lands on row 30, column 32.
    const guint8* pixel = gdk_pixbuf_read_pixels(picture)
        + (gdk_pixbuf_get_height(picture) / 2) * gdk_pixbuf_get_rowstride(picture)
        + (gdk_pixbuf_get_width(picture) / 2) * gdk_pixbuf_get_n_channels(picture);
    return { pixel[0], pixel[1], pixel[2] };
}

// The pictures reach the screen through lossy JPEG coding and scaling, so an exact comparison
// would fail. Each channel may be off by 6: for LogoRed, a red from 194 to 206 passes.
void ExpectColourNear(Colour actual, Colour expected)
{
    EXPECT_NEAR(actual.Red, expected.Red, 6);
    EXPECT_NEAR(actual.Green, expected.Green, 6);
    EXPECT_NEAR(actual.Blue, expected.Blue, 6);
}

constexpr Colour LogoRed { 200, 30, 40 };
constexpr Colour SplashGreen { 30, 160, 60 };
constexpr Colour IconBlue { 20, 40, 210 };

// Both paths go into the options unchecked, so a caller may name an entry the book lacks or a word
// such as "Default". Each picture is stored under .jpg and .jpeg alike, so a different outcome for
// the two comes from the extension, not from a missing entry. The stored sizes differ from the
// shown ones (80 by 70 against 64 by 60), so the size checks also prove scaling.
TestBook BookWithPictures(const std::string& logoPath, const std::string& splashPath)
{
    TestBook book = PlainTestBook();
    book.Options["LogoEntry"] = logoPath;
    book.Options["SplashEntry"] = splashPath;
    book.Options["IconEntry"] = "/book.ico";
    book.Entries.push_back({ "/logo.jpg", EncodeJpeg(80, 70, LogoRed) });
    book.Entries.push_back({ "/logo.jpeg", EncodeJpeg(80, 70, LogoRed) });
    book.Entries.push_back({ "/splash.jpg", EncodeJpeg(300, 200, SplashGreen) });
    book.Entries.push_back({ "/splash.jpeg", EncodeJpeg(300, 200, SplashGreen) });
    book.Entries.push_back({ "/book.ico", EncodeIcon(32, IconBlue) });
    return book;
}

class FirstShowTest : public ViewerTest { };

TEST_F(FirstShowTest, DefaultOpensTheStartPageAtOnceWithTheBooksLogoAndIcon)
{
    Open(BookWithPictures("/logo.jpg", "Default"));
    // Drops the calls recorded while opening, so the exact comparison below covers the showing
    // alone.
    Browser().Calls.clear();
    ShowAndWait(Main->Window());

    EXPECT_EQ(Browser().Calls, std::vector<std::string>({ "Navigate " + StartUrl() }));
    EXPECT_FALSE(Splash->IsVisible());
    EXPECT_TRUE(Main->Enabled());
    EXPECT_FALSE(Main->FirstShowPending());
    GdkPixbuf* logo = gtk_image_get_pixbuf(GTK_IMAGE(Main->Logo()));
    ASSERT_TRUE(logo);
    EXPECT_EQ(gdk_pixbuf_get_width(logo), 64);
    EXPECT_EQ(gdk_pixbuf_get_height(logo), 60);
    ExpectColourNear(MiddleColour(logo), LogoRed);
    ASSERT_TRUE(App().Icon);
    ExpectColourNear(MiddleColour(App().Icon.Get()), IconBlue);
    EXPECT_TRUE(App().ErrorReports.empty());

    // Later showings do nothing.
    gtk_widget_hide(GTK_WIDGET(Main->Window()));
    // Lets the loop handle the hiding before the window is shown again.
    RunFor(20);
    Main->Show();
    RunFor(50);
    EXPECT_EQ(Browser().Calls.size(), 1u);
}

TEST_F(FirstShowTest, ASplashShowsForFourSecondsWithTheMainWindowDisabled)
{
    Open(BookWithPictures("/logo.jpg", "/splash.jpg"));
    Browser().Calls.clear();
    ShowAndWait(Main->Window());

    EXPECT_TRUE(Splash->IsVisible());
    EXPECT_TRUE(Splash->DelayTimer().Enabled());
    EXPECT_EQ(Splash->DelayTimer().Interval(), 4000u);
    EXPECT_FALSE(Main->Enabled());
    // The start page is held back while the splash is up; the navigation is expected only once the
    // splash has gone.
    EXPECT_TRUE(Browser().Calls.empty());
    auto splash = Splash->Picture();
    ASSERT_TRUE(splash);
    EXPECT_EQ(gdk_pixbuf_get_width(splash), 404);
    EXPECT_EQ(gdk_pixbuf_get_height(splash), 282);
    ExpectColourNear(MiddleColour(splash), SplashGreen);

    // The real tick, four seconds on.
    ASSERT_TRUE(RunUntil([&] { return !Splash->IsVisible(); }, 15000));
    EXPECT_TRUE(Main->Enabled());
    EXPECT_FALSE(Splash->DelayTimer().Enabled());
    EXPECT_EQ(Browser().Calls, std::vector<std::string>({ "Navigate " + StartUrl() }));
    EXPECT_EQ(Main->Toolbar().CoolDown().Interval(), 3000u);
}

TEST_F(FirstShowTest, WhileTheSplashIsUpTheMainWindowIgnoresClicks)
{
    Open(BookWithPictures("/logo.jpg", "/splash.jpg"));
    ShowAndWait(Main->Window());
    // Calls the cool-down's handler directly instead of waiting for its timer, so the clicks come
    // while the splash is still up.
    Main->Toolbar().OnCoolDown();
    Browser().Calls.clear();
    PressOn(Main->Toolbar().Home(), 1);
    ReleaseOn(Main->Toolbar().Home(), 1);
    EXPECT_TRUE(Browser().Calls.empty());
    EXPECT_EQ(Main->Toolbar().Home().Top(), 0);
}

// The splash window can show without a picture, so its visibility and its picture are expected
// separately. Where LogoIsBooks is false, the viewer's own logo must appear.
struct PictureCase {
    const char* LogoEntry;
    const char* SplashEntry;
    bool LogoIsBooks;
    bool SplashShown;
    bool SplashHasPicture;
};

TEST_F(FirstShowTest, PicturesAreDecodedOnlyForTheirExtensions)
{
    // The options are matched exactly: "/logo.jpeg" is in the book yet gives the designed logo,
    // while "/splash.jpeg" is decoded. "Default" skips the splash, but "default" shows one without
    // a picture, just as a missing entry does.
    const std::array<PictureCase, 5> cases { {
        { "/logo.jpg", "/splash.jpeg", true, true, true },
        { "/logo.jpeg", "/splash.jpg", false, true, true },
        { "/LOGO.JPG", "Default", false, false, false },
        { "/missing.jpg", "default", false, true, false },
        { "", "/missing.jpg", false, true, false },
    } };
    // Scaled to the size the window shows, so the middle pixels of both logos can be compared.
    auto designedLogo = GObjectRef<GdkPixbuf>::Adopt(
        gdk_pixbuf_scale_simple(ViewerPicture(Art::DefaultLogo).Get(), 64, 60, GDK_INTERP_BILINEAR));
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string("logo \"") + item.LogoEntry + "\", splash \"" + item.SplashEntry + "\"");
        Open(BookWithPictures(item.LogoEntry, item.SplashEntry));
        ShowAndWait(Main->Window());
        GdkPixbuf* logo = gtk_image_get_pixbuf(GTK_IMAGE(Main->Logo()));
        ASSERT_TRUE(logo);
        EXPECT_EQ(gdk_pixbuf_get_width(logo), 64);
        EXPECT_EQ(gdk_pixbuf_get_height(logo), 60);
        if (item.LogoIsBooks)
            ExpectColourNear(MiddleColour(logo), LogoRed);
        else
            ExpectColourNear(MiddleColour(logo), MiddleColour(designedLogo.Get()));
        EXPECT_EQ(Splash->IsVisible(), item.SplashShown);
        EXPECT_EQ(static_cast<bool>(Splash->Picture()), item.SplashHasPicture);
        // Ends this case's windows before the next Open. The framework calls TearDown once more
        // after the test, so it must bear a repeated call.
        TearDown();
    }
}

TEST_F(FirstShowTest, ASplashLargerThanTheWorkBufferStillShows)
{
    TestBook book = BookWithPictures("/logo.jpg", "/big.jpg");
    std::vector<uint8_t> big = EncodeNoiseJpeg(1000, 800);
    // Noise compresses badly, which makes the file big; without this check a smaller file could
    // pass the test without trying the large case.
    ASSERT_GT(big.size(), 1500000u);
    book.Entries.push_back({ "/big.jpg", big });
    Open(book);
    ShowAndWait(Main->Window());
    EXPECT_TRUE(App().ErrorReports.empty());
    EXPECT_TRUE(Splash->IsVisible());
    auto splash = Splash->Picture();
    ASSERT_TRUE(splash);
    EXPECT_EQ(gdk_pixbuf_get_width(splash), 404);
}

TEST_F(FirstShowTest, AnIconThatIsNoPictureIsReportedAndTheRestIsSkipped)
{
    TestBook book = BookWithPictures("/logo.jpg", "Default");
    // Replaces the helper's "/book.ico", which stays in the book unused.
    book.Options["IconEntry"] = "/broken.ico";
    book.Entries.push_back({ "/broken.ico", Bytes("this is not an icon file at all") });
    Open(book);
    Browser().Calls.clear();
    ShowAndWait(Main->Window());
    ASSERT_EQ(App().ErrorReports.size(), 1u);
    EXPECT_NE(App().ErrorReports[0].find("icon"), std::string::npos);
    // The logo came before it; the start page would have come after it.
    ExpectColourNear(MiddleColour(gtk_image_get_pixbuf(GTK_IMAGE(Main->Logo()))), LogoRed);
    EXPECT_TRUE(Browser().Calls.empty());
    EXPECT_FALSE(Splash->IsVisible());
}

TEST_F(FirstShowTest, ALogoThatIsNoJpegIsReported)
{
    // The name ends in .jpg, so the entry is chosen for decoding and fails on its content.
    TestBook book = BookWithPictures("/fake.jpg", "Default");
    book.Entries.push_back({ "/fake.jpg", Bytes("GIF89a, not a JPEG") });
    Open(book);
    Browser().Calls.clear();
    ShowAndWait(Main->Window());
    ASSERT_EQ(App().ErrorReports.size(), 1u);
    EXPECT_NE(App().ErrorReports[0].find("JPEG"), std::string::npos);
    EXPECT_TRUE(Browser().Calls.empty());
}

struct EndingCase {
    const char* Name;
    bool ShownFirst;
};

// The count points to a local of the test, which must outlive the signal connection.
void CountShowing(GtkWidget*, gpointer count)
{
    ++*static_cast<int*>(count);
}

// Once the program has ended, the info window closing (by the reader, or as
// the main window destroys it with the splash window) must neither show the
// main window again nor run its first showing.
TEST_F(FirstShowTest, DestroyingTheWindowsAfterTheEndLeavesTheMainWindowAlone)
{
    const std::array<EndingCase, 2> cases { {
        { "ended before the first showing, as without a port", false },
        { "ended by the close box", true },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        App().QuitCalls = 0;
        Open(BookWithPictures("/logo.jpg", "/splash.jpg"));
        if (item.ShownFirst) {
            ShowAndWait(Main->Window());
            gtk_window_close(Main->Window());
            // The close request is handled on a later turn of the loop, so the quitting state
            // can't be checked straight away.
            RunFor(50);
        } else {
            App().Quit();
        }
        ASSERT_TRUE(App().IsQuitting());
        ASSERT_FALSE(gtk_widget_get_visible(GTK_WIDGET(Main->Window())));
        // The value depends on how the program ended, so it is kept and compared rather than
        // fixed.
        bool firstShowPending = Main->FirstShowPending();
        Browser().Calls.clear();
        // A reference of the test's own keeps the widget valid while TearDown destroys the window.
        // The handler is connected only now, so the showing in the "close box" case isn't counted.
        auto mainWindow = GObjectRef<GtkWidget>::Retain(GTK_WIDGET(Main->Window()));
        int showings = 0;
        g_signal_connect(mainWindow.Get(), "show", G_CALLBACK(CountShowing), &showings);

        Info->OnClose();
        RunFor(50);
        EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(Main->Window())));
        EXPECT_EQ(Main->FirstShowPending(), firstShowPending);
        EXPECT_TRUE(Browser().Calls.empty());
        TearDown();
        // Checked after TearDown, so a showing set off by the destruction of the windows counts
        // too.
        EXPECT_EQ(showings, 0);
    }
}

}
}
