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

TEST_F(InfoWindowTest, TheSecondLineAndThePictureOpenTheirAddresses)
{
    OpenInfoWindow();
    PressOn(Info->WebAddressLine, 1);
    ReleaseOn(Info->WebAddressLine, 1);
    PressOn(Info->HelpPicture, 1);
    ReleaseOn(Info->HelpPicture, 1);
    EXPECT_EQ(Platform.OpenAction.Opened, std::vector<std::string>({ AboutWebUrl, AboutPictureUrl }));
}

}
}
