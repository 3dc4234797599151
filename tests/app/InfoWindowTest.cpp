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
        ShowAndWait(*Form1);
    }

    // Opens the info window with the main window disabled, so each closing
    // can be seen to enable it again.
    void OpenInfoWindow()
    {
        Form1->SetEnabled(false);
        Form1->ShowInfoWindow();
        ASSERT_TRUE(RunUntil([&] { return Form2->get_mapped(); }));
        // What a window manager does for a newly shown window.
        Form2->present();
        ASSERT_TRUE(RunUntil([&] { return Form2->is_active(); }));
        RunFor(50);
    }

    void ExpectClosedAndMainWindowBack()
    {
        EXPECT_FALSE(Form2->get_visible());
        EXPECT_TRUE(Form1->get_visible());
        EXPECT_TRUE(Form1->Enabled());
    }
};

TEST_F(InfoWindowTest, AboutShowsTheThreeLinesWithoutDisablingTheMainWindow)
{
    PressOn(Form1->about1, 1);
    ReleaseOn(Form1->about1, 1);
    ASSERT_TRUE(RunUntil([&] { return Form2->get_mapped(); }));
    EXPECT_EQ(Form2->AboutBoxMemo1.get_text(), AboutProductLine);
    EXPECT_EQ(Form2->AboutBoxMemo2.get_text(), AboutWebUrl);
    EXPECT_EQ(Form2->AboutBoxMemo3.get_text(), AboutSupportLine);
    EXPECT_EQ(Form2->get_title(), "eBook Info");
    EXPECT_FALSE(Form2->get_modal());
    EXPECT_TRUE(Form1->Enabled());
    EXPECT_EQ(Form1->about1.Top(), 0);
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
        KeyOn(*Form2, item.Key);
        if (item.Closes) {
            ExpectClosedAndMainWindowBack();
        } else {
            EXPECT_TRUE(Form2->get_visible());
            EXPECT_FALSE(Form1->Enabled());
            Form2->FormClose();
        }
    }
}

TEST_F(InfoWindowTest, AClickOnTheBackgroundClosesItAClickOnAPictureDoesNot)
{
    OpenInfoWindow();
    PressOn(Form2->Image2, 1);
    ReleaseOn(Form2->Image2, 1);
    PressOn(Form2->AboutBoxMemo3, 1);
    ReleaseOn(Form2->AboutBoxMemo3, 1);
    EXPECT_TRUE(Form2->get_visible());

    // The corner of the window holds no control.
    ClickAt(*Form2, 3, 3);
    ASSERT_TRUE(RunUntil([&] { return !Form2->get_visible(); }));
    ExpectClosedAndMainWindowBack();
}

TEST_F(InfoWindowTest, TheCloseRequestAndTheLossOfActivationCloseIt)
{
    OpenInfoWindow();
    GdkEvent* request = gdk_event_new(GDK_DELETE);
    request->any.window = GDK_WINDOW(g_object_ref(Form2->get_window()->gobj()));
    gtk_main_do_event(request);
    gdk_event_free(request);
    ExpectClosedAndMainWindowBack();

    OpenInfoWindow();
    Form2->FormDeactivate();
    ExpectClosedAndMainWindowBack();
}

TEST_F(InfoWindowTest, FocusMovingToTheMainWindowClosesIt)
{
    OpenInfoWindow();
    Form1->SetEnabled(true);
    Form1->present();
    ASSERT_TRUE(RunUntil([&] { return !Form2->get_visible(); }));
    ExpectClosedAndMainWindowBack();
}

TEST_F(InfoWindowTest, TheFirstLineHidesItWithoutEnablingTheMainWindow)
{
    OpenInfoWindow();
    PressOn(Form2->AboutBoxMemo1, 1);
    ReleaseOn(Form2->AboutBoxMemo1, 1);
    EXPECT_FALSE(Form2->get_visible());
    EXPECT_FALSE(Form1->Enabled());
    EXPECT_TRUE(Platform.OpenAction.Opened.empty());
}

TEST_F(InfoWindowTest, TheSecondLineAndThePictureOpenTheirAddresses)
{
    OpenInfoWindow();
    PressOn(Form2->AboutBoxMemo2, 1);
    ReleaseOn(Form2->AboutBoxMemo2, 1);
    PressOn(Form2->Image1, 1);
    ReleaseOn(Form2->Image1, 1);
    EXPECT_EQ(Platform.OpenAction.Opened, std::vector<std::string>({ AboutWebUrl, AboutPictureUrl }));
}

}
}
