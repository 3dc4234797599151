// The ebook-info window: what it shows and every way it closes.

#include "ViewerFixture.h"

#include "AboutTexts.h"

#include <gdk/gdkkeysyms.h>

#include <array>

namespace quire::testing {
namespace {

class InfoWindowTest : public ViewerTest {
protected:
    void SetUp() override
    {
        Open(PlainTestBook());
        ShowAndWait(*Main);
    }

    // Opens the info window with the main window disabled, so each closing
    // can be seen to enable it again.
    void OpenInfoWindow()
    {
        Main->SetEnabled(false);
        Main->ShowInfoWindow();
        ASSERT_TRUE(RunUntil([&] { return Info->get_mapped(); }));
        // What a window manager does for a newly shown window.
        Info->present();
        ASSERT_TRUE(RunUntil([&] { return Info->is_active(); }));
        RunFor(50);
    }

    void ExpectClosedAndMainWindowBack()
    {
        EXPECT_FALSE(Info->get_visible());
        EXPECT_TRUE(Main->get_visible());
        EXPECT_TRUE(Main->Enabled());
    }
};

TEST_F(InfoWindowTest, AboutShowsTheThreeLinesWithoutDisablingTheMainWindow)
{
    PressOn(Main->AboutButton, 1);
    ReleaseOn(Main->AboutButton, 1);
    ASSERT_TRUE(RunUntil([&] { return Info->get_mapped(); }));
    EXPECT_EQ(Info->ProductLine.get_text(), AboutProductLine);
    EXPECT_EQ(Info->WebAddressLine.get_text(), AboutWebUrl);
    EXPECT_EQ(Info->SupportLine.get_text(), AboutSupportLine);
    EXPECT_EQ(Info->get_title(), "eBook Info");
    EXPECT_FALSE(Info->get_modal());
    EXPECT_TRUE(Main->Enabled());
    EXPECT_EQ(Main->AboutButton.Top(), 0);
}

struct KeyCase {
    guint Key;
    bool Closes;
};

TEST_F(InfoWindowTest, EnterEscapeAndSpaceCloseIt)
{
    const std::array<KeyCase, 5> cases { {
        { GDK_KEY_Return, true },
        { GDK_KEY_Escape, true },
        { GDK_KEY_space, true },
        { GDK_KEY_a, false },
        { GDK_KEY_Tab, false },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE("key " + std::to_string(item.Key));
        OpenInfoWindow();
        KeyOn(*Info, item.Key);
        if (item.Closes) {
            ExpectClosedAndMainWindowBack();
        } else {
            EXPECT_TRUE(Info->get_visible());
            EXPECT_FALSE(Main->Enabled());
            Info->OnClose();
        }
    }
}

TEST_F(InfoWindowTest, AClickOnTheBackgroundClosesItAClickOnAPictureDoesNot)
{
    OpenInfoWindow();
    PressOn(Info->SidePicture, 1);
    ReleaseOn(Info->SidePicture, 1);
    PressOn(Info->SupportLine, 1);
    ReleaseOn(Info->SupportLine, 1);
    EXPECT_TRUE(Info->get_visible());

    // The corner of the window holds no control.
    ClickAt(*Info, 3, 3);
    ASSERT_TRUE(RunUntil([&] { return !Info->get_visible(); }));
    ExpectClosedAndMainWindowBack();
}

TEST_F(InfoWindowTest, TheCloseRequestAndTheLossOfActivationCloseIt)
{
    OpenInfoWindow();
    GdkEvent* request = gdk_event_new(GDK_DELETE);
    request->any.window = GDK_WINDOW(g_object_ref(Info->get_window()->gobj()));
    gtk_main_do_event(request);
    gdk_event_free(request);
    ExpectClosedAndMainWindowBack();

    OpenInfoWindow();
    Info->OnDeactivated();
    ExpectClosedAndMainWindowBack();
}

TEST_F(InfoWindowTest, FocusMovingToTheMainWindowClosesIt)
{
    OpenInfoWindow();
    Main->SetEnabled(true);
    Main->present();
    ASSERT_TRUE(RunUntil([&] { return !Info->get_visible(); }));
    ExpectClosedAndMainWindowBack();
}

TEST_F(InfoWindowTest, TheFirstLineHidesItWithoutEnablingTheMainWindow)
{
    OpenInfoWindow();
    PressOn(Info->ProductLine, 1);
    ReleaseOn(Info->ProductLine, 1);
    EXPECT_FALSE(Info->get_visible());
    EXPECT_FALSE(Main->Enabled());
    EXPECT_TRUE(Platform.OpenAction.Opened.empty());
}

// Without a web address of its own, the build's help page is written to the
// run's private folder and opened from there, never from the build machine.
TEST_F(InfoWindowTest, TheSecondLineAndThePictureOpenTheHelpPage)
{
    OpenInfoWindow();
    PressOn(Info->WebAddressLine, 1);
    ReleaseOn(Info->WebAddressLine, 1);
    PressOn(Info->HelpPicture, 1);
    ReleaseOn(Info->HelpPicture, 1);
    std::string help = AboutHelpUrl[0] != '\0' ? std::string(AboutHelpUrl) : Main->MediaFolder.MadePath() + "/help.html";
    EXPECT_EQ(Platform.OpenAction.Opened, std::vector<std::string>({ help, help }));
    if (AboutHelpUrl[0] == '\0') {
        gchar* page = nullptr;
        ASSERT_TRUE(g_file_get_contents(help.c_str(), &page, nullptr, nullptr)) << help;
        std::string text = page;
        g_free(page);
        for (const char* topic : { "Alt</kbd>+<kbd>", "Ctrl</kbd>+<kbd>F", "zoom", "media panel", "Print" })
            EXPECT_NE(text.find(topic), std::string::npos) << topic;
    }
}

// Below the viewer's lines: the book's title, its number of entries and their total size.
TEST_F(InfoWindowTest, ItShowsTheBooksTitleEntriesAndSizeAndCannotBeResized)
{
    OpenInfoWindow();
    EXPECT_EQ(Info->BookTitleLine.get_text(), "Test Book");
    // The plain test book holds its start page alone.
    std::string startPage = "<html><body style='background:#3366cc'>start</body></html>";
    EXPECT_EQ(Info->BookEntriesLine.get_text(), "1 entry, " + std::to_string(startPage.size()) + " bytes");
    EXPECT_FALSE(Info->get_resizable());
    EXPECT_EQ(Info->get_type_hint(), Gdk::WINDOW_TYPE_HINT_UTILITY);
    int y = 0;
    int x = 0;
    Info->BookTitleLine.translate_coordinates(Info->SupportLine, 0, 0, x, y);
    EXPECT_GT(y, 0);
}

}
}
