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
        ShowAndWait(Main->Window());
    }

    // Opens the info window with the main window disabled, so each closing
    // can be seen to enable it again.
    void OpenInfoWindow()
    {
        Main->SetEnabled(false);
        Main->Toolbar().OnAbout();
        ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(Info->Window())); }));
        // What a window manager does for a newly shown window.
        gtk_window_present(Info->Window());
        ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(Info->Window()); }));
        RunFor(50);
    }

    void ExpectClosedAndMainWindowBack()
    {
        EXPECT_FALSE(Info->IsVisible());
        EXPECT_TRUE(gtk_widget_get_visible(GTK_WIDGET(Main->Window())));
        EXPECT_TRUE(Main->Enabled());
    }
};

TEST_F(InfoWindowTest, AboutShowsTheThreeLinesWithoutDisablingTheMainWindow)
{
    PressOn(Main->Toolbar().About(), 1);
    ReleaseOn(Main->Toolbar().About(), 1);
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(Info->Window())); }));
    EXPECT_EQ(LabelText(Info->ProductLine()), AboutProductLine);
    EXPECT_EQ(LabelText(Info->WebAddressLine()), AboutWebUrl);
    EXPECT_EQ(LabelText(Info->SupportLine()), AboutSupportLine);
    EXPECT_STREQ(gtk_window_get_title(Info->Window()), "eBook Info");
    EXPECT_FALSE(gtk_window_get_modal(Info->Window()));
    EXPECT_TRUE(Main->Enabled());
    EXPECT_EQ(Main->Toolbar().About().Top(), 0);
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
        KeyOn(Info->Window(), item.Key);
        if (item.Closes) {
            ExpectClosedAndMainWindowBack();
        } else {
            EXPECT_TRUE(Info->IsVisible());
            EXPECT_FALSE(Main->Enabled());
            Info->OnClose();
        }
    }
}

TEST_F(InfoWindowTest, AClickOnTheBackgroundClosesItAClickOnAPictureDoesNot)
{
    OpenInfoWindow();
    PressOn(Info->SidePicture(), 1);
    ReleaseOn(Info->SidePicture(), 1);
    PressOn(Info->SupportLine(), 1);
    ReleaseOn(Info->SupportLine(), 1);
    EXPECT_TRUE(Info->IsVisible());

    // The corner of the window holds no control.
    ClickAt(Info->Window(), 3, 3);
    ASSERT_TRUE(RunUntil([&] { return !Info->IsVisible(); }));
    ExpectClosedAndMainWindowBack();
}

TEST_F(InfoWindowTest, TheCloseRequestAndTheLossOfActivationCloseIt)
{
    OpenInfoWindow();
    GdkEvent* request = gdk_event_new(GDK_DELETE);
    request->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(Info->Window()))));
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
    gtk_window_present(Main->Window());
    ASSERT_TRUE(RunUntil([&] { return !Info->IsVisible(); }));
    ExpectClosedAndMainWindowBack();
}

TEST_F(InfoWindowTest, TheFirstLineHidesItWithoutEnablingTheMainWindow)
{
    OpenInfoWindow();
    PressOn(Info->ProductLine(), 1);
    ReleaseOn(Info->ProductLine(), 1);
    EXPECT_FALSE(Info->IsVisible());
    EXPECT_FALSE(Main->Enabled());
    EXPECT_TRUE(Platform.OpenAction.Opened.empty());
}

// Without a web address of its own, the build's help page is written to the
// run's private folder and opened from there, never from the build machine.
TEST_F(InfoWindowTest, TheSecondLineAndThePictureOpenTheHelpPage)
{
    OpenInfoWindow();
    PressOn(Info->WebAddressLine(), 1);
    ReleaseOn(Info->WebAddressLine(), 1);
    PressOn(Info->HelpPicture(), 1);
    ReleaseOn(Info->HelpPicture(), 1);
    std::string help = AboutHelpUrl[0] != '\0' ? std::string(AboutHelpUrl) : Main->MediaFolder().MadePath() + "/help.html";
    EXPECT_EQ(Platform.OpenAction.Opened, std::vector<std::string>({ help, help }));
    if (AboutHelpUrl[0] == '\0') {
        quire::OwnedText page;
        ASSERT_TRUE(g_file_get_contents(help.c_str(), page.Out(), nullptr, nullptr)) << help;
        std::string text = page.Get();
        for (const char* topic : { "Alt</kbd>+<kbd>", "Ctrl</kbd>+<kbd>F", "zoom", "media panel", "Print" })
            EXPECT_NE(text.find(topic), std::string::npos) << topic;
    }
}

// Below the viewer's lines: the book's title, its number of entries and their total size.
TEST_F(InfoWindowTest, ItShowsTheBooksTitleEntriesAndSizeAndCannotBeResized)
{
    OpenInfoWindow();
    EXPECT_EQ(LabelText(Info->BookTitleLine()), "Test Book");
    // The plain test book holds its start page alone.
    std::string startPage = "<html><body style='background:#3366cc'>start</body></html>";
    EXPECT_EQ(LabelText(Info->BookEntriesLine()), "1 entry, " + std::to_string(startPage.size()) + " bytes");
    EXPECT_FALSE(gtk_window_get_resizable(Info->Window()));
    EXPECT_EQ(gtk_window_get_type_hint(Info->Window()), GDK_WINDOW_TYPE_HINT_UTILITY);
    int y = 0;
    int x = 0;
    gtk_widget_translate_coordinates(Info->BookTitleLine(), Info->SupportLine(), 0, 0, &x, &y);
    EXPECT_GT(y, 0);
}

// The help line is a text of the viewer's own: the reader sees all of it,
// in the window's font, with nothing cut off at its end.
TEST_F(InfoWindowTest, TheHelpLineIsShownWhole)
{
    OpenInfoWindow();
    GtkWidget* line = Info->SupportLine();
    EXPECT_EQ(LabelText(line), AboutSupportLine);
    EXPECT_FALSE(pango_layout_is_ellipsized(gtk_label_get_layout(GTK_LABEL(line))));
    int minimum = 0;
    int natural = 0;
    gtk_widget_get_preferred_width(line, &minimum, &natural);
    EXPECT_GE(gtk_widget_get_allocated_width(line), natural);
    // And inside the window.
    int right = 0;
    int top = 0;
    gtk_widget_translate_coordinates(line, GTK_WIDGET(Info->Window()), natural, 0, &right, &top);
    EXPECT_LE(right, gtk_widget_get_allocated_width(GTK_WIDGET(Info->Window())));
}

}
}
