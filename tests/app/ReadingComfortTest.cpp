// What a reader expects of the keys and the mouse's side buttons, find in
// page, zoom and the disabled buttons' look: on the real application object
// and web engine with a book made by the real packer, driven by real key
// presses through the X server; Escape's rules on the fake browser; the key
// table and the zoom steps on their own.

#include "FindBar.h"
#include "GlibOwners.h"
#include "RunningBook.h"
#include "ViewerArt.h"
#include "ZoomMemory.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>

#include <array>
#include <cmath>

namespace quire::testing {
namespace {

const std::map<std::string, std::string> BookPages {
    { "/index.html",
        "<html><body><h1>Start</h1><p>A lantern by the door, a lantern on the stair,</p>"
        "<p>and one more lantern in the hall.</p><a href='b.html'>b</a></body></html>" },
    { "/b.html", "<html><body style='background:#cc6633'>page b</body></html>" },
};

class ReadingComfortTest : public RunningBookTest {
protected:
    void OpenBook(const std::vector<std::string>& packOptions = {})
    {
        std::vector<std::string> options { "--title", "Comfort Book", "--width", "800", "--height", "600", "--top", "10",
            "--left", "10" };
        options.insert(options.end(), packOptions.begin(), packOptions.end());
        OpenTestBook(BookPages, options);
    }

    // The cool-down's own tick would bring the buttons back while a test looks.
    void HoldTheButtons(bool enabled)
    {
        Main->Toolbar().CoolDown().SetEnabled(false);
        for (ToolbarAction action : { ToolbarAction::Home, ToolbarAction::Back, ToolbarAction::Forward, ToolbarAction::Stop, ToolbarAction::Refresh })
            Main->Toolbar().SetEnabled(action, enabled);
    }
    // On the second page, with the start page behind it in the history.
    void GoToSecondPage()
    {
        Main->Browser().Navigate(Url("/b.html"));
        ASSERT_TRUE(Loaded("/b.html"));
    }
};

struct HistoryStep {
    const char* Name;
    std::function<void(MainWindow&)> Back;
    std::function<void(MainWindow&)> Forward;
};

TEST_F(ReadingComfortTest, AltArrowsAndSideButtonsMoveThroughHistoryExactlyWhenTheButtonsAreEnabled)
{
    OpenBook();
    const std::array<HistoryStep, 2> ways { {
        { "Alt+Left and Alt+Right", [](MainWindow& main) { KeysOn(main.Window(), { GDK_KEY_Alt_L, GDK_KEY_Left }); },
            [](MainWindow& main) { KeysOn(main.Window(), { GDK_KEY_Alt_L, GDK_KEY_Right }); } },
        { "mouse buttons 8 and 9",
            [](MainWindow& main) {
                PressOn(main.Browser().Widget(), MouseBackButton);
                ReleaseOn(main.Browser().Widget(), MouseBackButton);
            },
            [](MainWindow& main) {
                PressOn(main.Browser().Widget(), MouseForwardButton);
                ReleaseOn(main.Browser().Widget(), MouseForwardButton);
            } },
    } };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.Name);
        GoToSecondPage();

        HoldTheButtons(false);
        way.Back(*Main);
        RunFor(700);
        EXPECT_EQ(Main->Browser().CurrentUri(), Url("/b.html")) << "Back is disabled";

        HoldTheButtons(true);
        way.Back(*Main);
        // Like a click, the key disabled the navigation buttons; looked at
        // before the load, which on a busy machine may outlast the cool-down.
        EXPECT_FALSE(Main->Toolbar().Back().Enabled());
        EXPECT_FALSE(Main->Toolbar().Forward().Enabled());
        EXPECT_TRUE(Loaded("/index.html"));

        Main->Toolbar().CoolDown().SetEnabled(false);
        way.Forward(*Main);
        RunFor(700);
        EXPECT_EQ(Main->Browser().CurrentUri(), Url("/index.html")) << "Forward is disabled";

        HoldTheButtons(true);
        way.Forward(*Main);
        EXPECT_TRUE(Loaded("/b.html"));
        HoldTheButtons(true);
    }
}

TEST_F(ReadingComfortTest, F5AndCtrlRReloadThePage)
{
    OpenBook();
    int starts = 0;
    auto countStart = +[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        if (event == WEBKIT_LOAD_STARTED)
            ++*static_cast<int*>(data);
    };
    gulong watch = g_signal_connect(View(), "load-changed", G_CALLBACK(countStart), &starts);
    HoldTheButtons(true);
    KeyOn(Main->Window(), GDK_KEY_F5);
    EXPECT_FALSE(Main->Toolbar().Refresh().Enabled());
    // The cool-down would bring the button back if the reload outlasted it.
    Main->Toolbar().CoolDown().SetEnabled(false);
    EXPECT_TRUE(RunUntil([&] { return starts == 1 && !Main->Browser().Busy(); }, 20000));

    // Disabled by the first one, the button keeps the second key from reloading.
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_r });
    RunFor(700);
    EXPECT_EQ(starts, 1);

    HoldTheButtons(true);
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_r });
    EXPECT_TRUE(RunUntil([&] { return starts == 2 && !Main->Browser().Busy(); }, 20000));
    g_signal_handler_disconnect(View(), watch);
    EXPECT_EQ(Main->Browser().CurrentUri(), Url("/index.html"));
}

struct PrintKeyCase {
    const char* PrintOption;
    bool DialogOpens;
};

// The print dialog runs a loop of its own: a watcher notes it and cancels it.
gboolean CancelPrintDialog(gpointer dialogSeen)
{
    quire::OwnedList windows(gtk_window_list_toplevels());
    for (GList* item = windows.Get(); item; item = item->next) {
        auto* window = GTK_WIDGET(item->data);
        if (gtk_widget_get_mapped(window) && std::string(G_OBJECT_TYPE_NAME(window)) == "GtkPrintUnixDialog") {
            *static_cast<bool*>(dialogSeen) = true;
            gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
        }
    }
    return G_SOURCE_CONTINUE;
}

TEST_F(ReadingComfortTest, CtrlPOpensThePrintDialogOnlyWherePrintingIsAllowed)
{
    for (const PrintKeyCase item : { PrintKeyCase { "yes", true }, PrintKeyCase { "no", false } }) {
        SCOPED_TRACE(std::string("--print ") + item.PrintOption);
        OpenBook({ "--print", item.PrintOption });
        bool dialogSeen = false;
        quire::OwnedSource watcher = quire::OwnedSource::Timeout(100, &CancelPrintDialog, &dialogSeen);
        KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_p });
        RunUntil([&] { return dialogSeen; }, 3000);
        watcher.Reset();
        EXPECT_EQ(dialogSeen, item.DialogOpens);
        CloseBook();
    }
}

TEST_F(ReadingComfortTest, CtrlFFindsEveryMatchAndEnterStepsToTheNext)
{
    OpenBook();
    FindBar& finder = Main->Finder();
    GtkWidget* bar = finder.Widget();
    EXPECT_FALSE(gtk_widget_get_visible(bar));
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_f });
    ASSERT_TRUE(RunUntil([&] { return gtk_widget_get_mapped(bar) && gtk_widget_has_focus(finder.SearchField()); }));
    // At the bottom of the browser area.
    GtkWidget* browserArea = gtk_widget_get_parent(bar);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(bar, browserArea, 0, 0, &x, &y);
    EXPECT_EQ(y + gtk_widget_get_allocated_height(bar), gtk_widget_get_allocated_height(browserArea));

    TypeOn(Main->Window(), "lantern");
    EXPECT_TRUE(RunUntil([&] { return finder.MatchCount() == "1 of 3 matches"; }))
        << finder.MatchCount();
    KeyOn(Main->Window(), GDK_KEY_Return);
    EXPECT_TRUE(RunUntil([&] { return finder.MatchCount() == "2 of 3 matches"; }))
        << finder.MatchCount();
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_g });
    EXPECT_TRUE(RunUntil([&] { return finder.MatchCount() == "3 of 3 matches"; }))
        << finder.MatchCount();
    // No wrapping round to the first match: the count says where it is.
    KeyOn(Main->Window(), GDK_KEY_F3);
    EXPECT_TRUE(RunUntil([&] { return finder.MatchCount() == "3 of 3 matches, end of page"; }))
        << finder.MatchCount();
    KeysOn(Main->Window(), { GDK_KEY_Shift_L, GDK_KEY_Return });
    EXPECT_TRUE(RunUntil([&] { return finder.MatchCount() == "2 of 3 matches"; }))
        << finder.MatchCount();

    KeyOn(Main->Window(), GDK_KEY_Escape);
    EXPECT_TRUE(RunUntil([&] { return !gtk_widget_get_visible(bar); }));
    EXPECT_FALSE(Platform->App().IsQuitting());
}

TEST_F(ReadingComfortTest, CtrlPlusTwiceIsRememberedForTheNextStart)
{
    OpenBook();
    g_unlink((Platform->StateFolder() + "/zoom.ini").c_str());
    EXPECT_DOUBLE_EQ(Main->Browser().ZoomLevel(), 1.0);
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_plus });
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_Shift_L, GDK_KEY_plus });
    EXPECT_DOUBLE_EQ(Main->Browser().ZoomLevel(), 1.25);
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.25);

    CloseBook();
    Start();
    EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(View()), 1.25);

    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_minus });
    EXPECT_DOUBLE_EQ(Main->Browser().ZoomLevel(), 1.1);
    KeysOn(Main->Window(), { GDK_KEY_Control_L, GDK_KEY_0 });
    EXPECT_DOUBLE_EQ(Main->Browser().ZoomLevel(), 1.0);

    // Ctrl with the wheel over the page: a notch a step.
    WheelOn(Main->Browser().Widget(), 4, GDK_KEY_Control_L);
    EXPECT_TRUE(RunUntil([&] { return Main->Browser().ZoomLevel() > 1.05; })) << Main->Browser().ZoomLevel();
    EXPECT_DOUBLE_EQ(Main->Browser().ZoomLevel(), 1.1);
    WheelOn(Main->Browser().Widget(), 5, GDK_KEY_Control_L);
    WheelOn(Main->Browser().Widget(), 5, GDK_KEY_Control_L);
    EXPECT_TRUE(RunUntil([&] { return Main->Browser().ZoomLevel() < 0.95; })) << Main->Browser().ZoomLevel();
    EXPECT_DOUBLE_EQ(Main->Browser().ZoomLevel(), 0.9);
}

// The mean difference, per colour channel, between what the screen shows of
// the button and its picture laid over the window's colour with the opacity.
double DifferenceFromPicture(ImageButton& button, GdkPixbuf* picture, double opacity)
{
    GtkWidget* top = gtk_widget_get_toplevel(button.Widget());
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(button.Widget(), top, 0, 0, &x, &y);
    int width = gdk_pixbuf_get_width(picture);
    int height = gdk_pixbuf_get_height(picture);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), originX + x, originY + y, width, height);
    if (!shot)
        return 255.0;
    const std::array<double, 3> window { 236, 232, 217 };
    double total = 0;
    for (int row = 0; row < height; ++row) {
        const guint8* shown = gdk_pixbuf_get_pixels(shot) + row * gdk_pixbuf_get_rowstride(shot);
        const guint8* drawn = gdk_pixbuf_read_pixels(picture) + row * gdk_pixbuf_get_rowstride(picture);
        for (int column = 0; column < width; ++column) {
            for (int channel = 0; channel < 3; ++channel) {
                double expected = drawn[column * gdk_pixbuf_get_n_channels(picture) + channel] * opacity
                    + window.at(static_cast<size_t>(channel)) * (1.0 - opacity);
                total += std::abs(shown[column * gdk_pixbuf_get_n_channels(shot) + channel] - expected);
            }
        }
    }
    g_object_unref(shot);
    return total / (width * height * 3);
}

// Faded, not dark: the disabled button shows its own picture at 40 % over
// the window's colour, the enabled one the picture as it is.
TEST_F(ReadingComfortTest, ADisabledButtonShowsItsPictureFaded)
{
    OpenBook();
    auto picture = ViewerPicture(Art::BackButton);
    HoldTheButtons(false);
    RunFor(300);
    double disabled = DifferenceFromPicture(Main->Toolbar().Back(), picture.Get(), ImageButton::DisabledOpacity);
    EXPECT_LT(disabled, 3.0);
    EXPECT_GT(DifferenceFromPicture(Main->Toolbar().Back(), picture.Get(), 1.0), 10.0);

    HoldTheButtons(true);
    RunFor(300);
    EXPECT_LT(DifferenceFromPicture(Main->Toolbar().Back(), picture.Get(), 1.0), 3.0);
}

struct EscapeStopCase {
    const char* EscapeFlag;
    bool Loading;
    bool StopEnabled;
    bool Stops;
    bool Ends;
};

class EscapeStopTest : public ViewerTest { };

// Escape stops a page that loads the way the Stop button does, only where the
// book does not let Escape end the viewer, and only while Stop is enabled.
TEST_F(EscapeStopTest, EscapeStopsALoadingPageOnlyWhereItDoesNotEndTheViewer)
{
    const std::array<EscapeStopCase, 4> cases { {
        { "no", true, true, true, false },
        { "yes", true, true, false, true },
        { "no", false, true, false, false },
        { "no", true, false, false, false },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string("EscapeFlag \"") + item.EscapeFlag + "\", loading " + std::to_string(item.Loading)
            + ", Stop enabled " + std::to_string(item.StopEnabled));
        TestBook book = PlainTestBook();
        book.Options["EscapeFlag"] = item.EscapeFlag;
        Open(book);
        ShowAndWait(Main->Window());
        Main->Toolbar().CoolDown().SetEnabled(false);
        Main->Toolbar().SetEnabled(ToolbarAction::Stop, item.StopEnabled);
        Browser().IsBusy = item.Loading;
        Browser().Calls.clear();
        KeyOn(Main->Window(), GDK_KEY_Escape);
        EXPECT_EQ(Browser().Calls == std::vector<std::string>({ "Stop" }), item.Stops);
        EXPECT_EQ(App().IsQuitting(), item.Ends);
        TearDown();
        App().QuitCalls = 0;
    }
}

struct ShortcutCase {
    guint Key;
    guint Modifiers;
    Shortcut Expected;
};

TEST(ShortcutTest, KeysAndTheirModifiersMakeTheShortcuts)
{
    const std::array<ShortcutCase, 16> cases { {
        { GDK_KEY_Left, GDK_MOD1_MASK, Shortcut::Back },
        { GDK_KEY_Left, 0, Shortcut::None },
        { GDK_KEY_Left, GDK_MOD1_MASK | GDK_CONTROL_MASK, Shortcut::None },
        { GDK_KEY_Right, GDK_MOD1_MASK, Shortcut::Forward },
        { GDK_KEY_Home, GDK_MOD1_MASK, Shortcut::Home },
        { GDK_KEY_F5, 0, Shortcut::Refresh },
        // Caps Lock gives the capital letter; it is still Ctrl+R.
        { GDK_KEY_R, GDK_CONTROL_MASK | GDK_LOCK_MASK, Shortcut::Refresh },
        { GDK_KEY_p, GDK_CONTROL_MASK, Shortcut::Print },
        { GDK_KEY_p, 0, Shortcut::None },
        { GDK_KEY_G, GDK_CONTROL_MASK | GDK_SHIFT_MASK, Shortcut::FindPrevious },
        { GDK_KEY_f, GDK_CONTROL_MASK, Shortcut::Find },
        // Shift gives the capital letter: the search through the whole book.
        { GDK_KEY_F, GDK_CONTROL_MASK | GDK_SHIFT_MASK, Shortcut::FindInBook },
        { GDK_KEY_plus, GDK_CONTROL_MASK | GDK_SHIFT_MASK, Shortcut::ZoomIn },
        { GDK_KEY_minus, GDK_CONTROL_MASK, Shortcut::ZoomOut },
        { GDK_KEY_0, GDK_CONTROL_MASK, Shortcut::ZoomReset },
        { GDK_KEY_Escape, 0, Shortcut::Stop },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(gdk_keyval_name(item.Key)) + " with modifiers " + std::to_string(item.Modifiers));
        EXPECT_EQ(ShortcutOf(item.Key, static_cast<GdkModifierType>(item.Modifiers)), item.Expected);
    }
}

struct ZoomStepCase {
    double From;
    int Direction;
    double Expected;
};

TEST(ZoomStepTest, StepsStayWithinThirtyAndThreeHundredPercent)
{
    const std::array<ZoomStepCase, 6> cases { {
        { 1.0, 1, 1.1 },
        { 1.0, -1, 0.9 },
        { 1.2, 1, 1.25 },
        { 3.0, 1, 3.0 },
        { 0.3, -1, 0.3 },
        { 0.5, -1, 0.3 },
    } };
    for (const auto& item : cases)
        EXPECT_DOUBLE_EQ(NextZoomLevel(item.From, item.Direction), item.Expected) << item.From << " " << item.Direction;
}

}
}
