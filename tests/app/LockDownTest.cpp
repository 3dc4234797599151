// The browser lock-down on fakes: the restriction values at activation,
// deactivation and every way out, a store that cannot be written, the
// application's message filter, and the temporary media file and its folder.

#include "ViewerFixture.h"

#include <gdk/gdkkeysyms.h>
#include <glib/gstdio.h>
#include <sys/stat.h>

#include <array>
#include <optional>

namespace quire::testing {
namespace {

std::vector<std::string> Writes(const RestrictionOrder& order, uint32_t value)
{
    std::vector<std::string> writes;
    for (const char* name : order)
        writes.push_back(std::string(name) + "=" + std::to_string(value));
    return writes;
}

bool Exists(const std::string& path)
{
    return g_file_test(path.c_str(), G_FILE_TEST_EXISTS);
}

class LockDownTest : public ViewerTest {
protected:
    FakeRestrictionStore& Store() { return Platform.Store; }

    // Raises an event through the application's message filter; gives back whether it was stopped.
    bool Filter(GdkEventType type, unsigned button, guint32 time, double x = 10)
    {
        GdkEvent* event = gdk_event_new(type);
        event->button.button = button;
        event->button.time = time;
        event->button.x = x;
        event->button.y = 10;
        bool handled = false;
        App().OnMessage(event, handled);
        gdk_event_free(event);
        return handled;
    }
};

TEST_F(LockDownTest, ActivationWritesOnesAndDeactivationZerosEachInItsOrder)
{
    Open(PlainTestBook());
    Main->Server()->SetActive(false);

    App().OnActivate();
    EXPECT_EQ(Store().Writes, Writes(ActivationOrder, 1));
    EXPECT_TRUE(Main->Server()->Active());

    Store().Writes.clear();
    Main->Server()->SetActive(false);
    App().OnDeactivate();
    EXPECT_EQ(Store().Writes, Writes(DeactivationOrder, 0));
    EXPECT_FALSE(Main->Server()->Active());
    EXPECT_TRUE(App().Messages.empty());
}

TEST_F(LockDownTest, AStoreThatCannotBeWrittenIsShownOncePerActivationAndTheViewerGoesOn)
{
    Open(PlainTestBook());
    Store().FailingKey = DownloadKey;
    Main->Server()->SetActive(false);

    App().OnActivate();
    ASSERT_EQ(App().Messages.size(), 1u);
    EXPECT_NE(App().Messages[0].Text.find("\"NoBrowserSaveAs\""), std::string::npos) << App().Messages[0].Text;
    EXPECT_EQ(App().Messages[0].Title, "Test Book");
    EXPECT_EQ(App().Messages[0].Parent, Main->Window());
    // The write stopped at the value that failed; the server was made active before it.
    EXPECT_EQ(Store().Writes, std::vector<std::string>({ "NoBrowserContextMenu=1", "NoFileNew=1" }));
    EXPECT_TRUE(Main->Server()->Active());

    App().OnDeactivate();
    EXPECT_EQ(App().Messages.size(), 1u);
    App().OnActivate();
    EXPECT_EQ(App().Messages.size(), 2u);
    EXPECT_TRUE(App().ErrorReports.empty());
}

struct FilterCase {
    GdkEventType Type;
    unsigned Button;
    bool WebActive;
    bool Busy;
    bool Stopped;
    bool Hourglass;
    bool InfoWindow;
};

TEST_F(LockDownTest, TheMessageFilterTakesLeftPressesWhileBusyAndRightPressesForTheInfoWindow)
{
    Open(PlainTestBook());
    const std::array<FilterCase, 11> cases { {
        { GDK_BUTTON_PRESS, 1, true, true, true, true, false },
        { GDK_BUTTON_PRESS, 1, true, false, false, false, false },
        { GDK_BUTTON_PRESS, 1, false, true, false, false, false },
        { GDK_BUTTON_PRESS, 3, true, false, true, false, true },
        { GDK_BUTTON_PRESS, 3, true, true, true, false, true },
        { GDK_BUTTON_PRESS, 3, false, false, false, false, false },
        { GDK_BUTTON_RELEASE, 1, true, true, false, false, false },
        { GDK_BUTTON_RELEASE, 3, true, false, false, false, false },
        { GDK_2BUTTON_PRESS, 1, true, true, false, false, false },
        { GDK_2BUTTON_PRESS, 3, true, false, false, false, false },
        { GDK_BUTTON_PRESS, 2, true, true, false, false, false },
    } };
    // Each event long after the one before: no two make a double click.
    guint32 time = 0;
    for (const auto& item : cases) {
        time += 10000;
        SCOPED_TRACE("event " + std::to_string(item.Type) + ", button " + std::to_string(item.Button)
            + (item.WebActive ? ", browser active" : "") + (item.Busy ? ", busy" : ""));
        Browser().HasBeenActivated = item.WebActive;
        Browser().IsBusy = item.Busy;
        Browser().SetCursor(WebCursor::Default);
        gtk_widget_hide(GTK_WIDGET(Info->Window()));

        EXPECT_EQ(Filter(item.Type, item.Button, time), item.Stopped);
        EXPECT_EQ(Browser().Cursor() == WebCursor::Hourglass, item.Hourglass);
        EXPECT_EQ(Info->IsVisible(), item.InfoWindow);
    }
    // Everything but button events passes untouched.
    EXPECT_FALSE(Filter(GDK_MOTION_NOTIFY, 3, time + 10000));
}

struct ClickEvent {
    GdkEventType Type;
    guint32 Time;
    double X;
    bool Stopped;
};

struct ClickSequence {
    const char* Name;
    unsigned Button;
    std::vector<ClickEvent> Events;
};

// What GDK sends for a double click: press, release, a plain press again,
// then the double click's own event and the release. The second plain
// press belongs to the double click and passes, left while busy or right.
TEST_F(LockDownTest, TheSecondPressOfADoubleClickPasses)
{
    Open(PlainTestBook());
    Browser().HasBeenActivated = true;
    Browser().IsBusy = true;
    gint doubleClickTime = 0;
    g_object_get(gtk_settings_get_default(), "gtk-double-click-time", &doubleClickTime, nullptr);
    const auto late = static_cast<guint32>(doubleClickTime) + 100;
    const std::vector<ClickSequence> sequences {
        { "left double click", 1,
            { { GDK_BUTTON_PRESS, 1000, 10, true }, { GDK_BUTTON_RELEASE, 1050, 10, false },
                { GDK_BUTTON_PRESS, 1100, 11, false }, { GDK_2BUTTON_PRESS, 1100, 11, false },
                { GDK_BUTTON_RELEASE, 1150, 11, false } } },
        { "right double click", 3,
            { { GDK_BUTTON_PRESS, 1000, 10, true }, { GDK_BUTTON_RELEASE, 1050, 10, false },
                { GDK_BUTTON_PRESS, 1100, 10, false }, { GDK_2BUTTON_PRESS, 1100, 10, false },
                { GDK_BUTTON_RELEASE, 1150, 10, false } } },
        { "two clicks too far apart in time", 1,
            { { GDK_BUTTON_PRESS, 1000, 10, true }, { GDK_BUTTON_PRESS, 1000 + late, 10, true } } },
        { "two clicks too far apart on the screen", 1,
            { { GDK_BUTTON_PRESS, 1000, 10, true }, { GDK_BUTTON_PRESS, 1100, 60, true } } },
        { "a third press begins anew, a fourth completes it", 1,
            { { GDK_BUTTON_PRESS, 1000, 10, true }, { GDK_BUTTON_PRESS, 1100, 10, false },
                { GDK_2BUTTON_PRESS, 1100, 10, false }, { GDK_BUTTON_PRESS, 1200, 10, true },
                { GDK_BUTTON_PRESS, 1300, 10, false } } },
    };
    guint32 start = 0;
    for (const auto& sequence : sequences) {
        // Each sequence long after the one before.
        start += 100000;
        for (size_t index = 0; index < sequence.Events.size(); ++index) {
            const ClickEvent& event = sequence.Events[index];
            SCOPED_TRACE(std::string(sequence.Name) + ", event " + std::to_string(index));
            EXPECT_EQ(Filter(event.Type, sequence.Button, start + event.Time, event.X), event.Stopped);
        }
    }
    // A press of another button between the two presses breaks the double click.
    EXPECT_TRUE(Filter(GDK_BUTTON_PRESS, 1, start + 200000));
    EXPECT_TRUE(Filter(GDK_BUTTON_PRESS, 3, start + 200050));
    EXPECT_TRUE(Filter(GDK_BUTTON_PRESS, 1, start + 200100));
}

struct WayOut {
    const char* Name;
    bool StoreFails;
    size_t ZeroWrites;
    bool ServerStopped;
};

// Every way out leaves the five values at 0 and removes the temporary media
// file and its folder; a store that cannot be written does not stop it.
TEST_F(LockDownTest, EveryWayOutSwitchesTheBrowserBackAndRemovesThePrivateFolder)
{
    const std::array<WayOut, 7> ways { {
        { "quit", false, 10, true },
        { "close box", false, 10, true },
        { "escape", false, 5, false },
        { "end signal", false, 10, true },
        { "quit", true, 4, true },
        { "close box", true, 4, true },
        { "end signal", true, 4, true },
    } };
    for (const auto& way : ways) {
        SCOPED_TRACE(std::string(way.Name) + (way.StoreFails ? ", store cannot be written" : ""));
        TestBook book = PlainTestBook();
        book.Options["EscapeFlag"] = "yes";
        book.Entries.push_back({ "/media/sound.wav", Bytes("sound") });
        Store().FailingKey.clear();
        App().Messages.clear();
        Open(book);
        ShowAndWait(Main->Window());
        App().OnActivate();
        // A sound playing, and the run's private folder made.
        NavigationDecision decision("http://127.0.0.1:" + std::to_string(Main->ServerPort()) + "/media/sound.wav");
        Browser().OnBeforeNavigate(decision);
        ASSERT_TRUE(Main->MediaPanel().PlayerIsOpen());
        const std::string folder = Main->MediaFolder().Path();
        ASSERT_TRUE(Exists(folder));
        Store().Writes.clear();
        Store().FailingKey = way.StoreFails ? DownloadKey : "";

        std::string name = way.Name;
        if (name == "quit")
            Main->Toolbar().OnQuit();
        else if (name == "close box")
            gtk_window_close(Main->Window());
        else if (name == "escape")
            KeyOn(Main->Window(), GDK_KEY_Escape);
        else
            App().OnEndSignal();
        // The way out may finish on a later turn of the loop: wait for it.
        RunUntil([&] { return App().QuitCalls >= 1 && Main->Server()->Active() != way.ServerStopped; });
        EXPECT_EQ(App().QuitCalls, 1);
        EXPECT_EQ(!Main->Server()->Active(), way.ServerStopped);
        // The program's loop ends and the windows are destroyed.
        TearDown();

        EXPECT_EQ(Store().Writes.size(), way.ZeroWrites);
        for (const auto& write : Store().Writes)
            EXPECT_EQ(write.back(), '0') << write;
        if (!way.StoreFails) {
            for (const char* value : ActivationOrder)
                EXPECT_EQ(Store().Read(value), 0u) << value;
        }
        EXPECT_FALSE(Exists(folder));
        EXPECT_TRUE(App().Messages.empty());
        // The application outlives the window: none of its handlers may reach it.
        EXPECT_FALSE(App().OnActivate);
        EXPECT_FALSE(App().OnDeactivate);
        EXPECT_FALSE(App().OnMessage);
        EXPECT_FALSE(App().OnEndSignal);
        App().QuitCalls = 0;
    }
}

// A media link's entry is played straight from the book: nothing of it is
// written to disk, and the next navigation closes the player.
TEST_F(LockDownTest, AMediaLinkIsPlayedStraightFromTheBookAndTheNextNavigationClosesIt)
{
    TestBook book = PlainTestBook();
    book.Entries.push_back({ "/media/song.mp3", Bytes("ID3 not really a song") });
    Open(book);
    std::string base = "http://127.0.0.1:" + std::to_string(Main->ServerPort());

    NavigationDecision song(base + "/Media/Song.mp3");
    Browser().OnBeforeNavigate(song);
    EXPECT_TRUE(song.Ignored());
    EXPECT_TRUE(Main->MediaPanel().IsShown());
    EXPECT_TRUE(Main->MediaFolder().MadePath().empty()) << "a folder was made for the media";
    EXPECT_EQ(Platform.LastPlayer->Calls.front(), "Open /media/song.mp3");
    ASSERT_NE(Platform.LastPlayer->Stream, nullptr);
    EXPECT_EQ(Platform.LastPlayer->ReadStream(0, 100), "ID3 not really a song");

    NavigationDecision none(base + "/media/none.wav");
    Browser().OnBeforeNavigate(none);
    EXPECT_TRUE(none.Ignored());
    EXPECT_EQ(Platform.LastPlayer->Stream, nullptr);
    EXPECT_FALSE(Main->MediaPanel().PlayerIsOpen());
    EXPECT_STREQ(gtk_label_get_text(Main->MediaPanel().VideoDisplayCaption()), "Multimedia file not found");

    NavigationDecision page(base + "/index.html");
    Browser().OnBeforeNavigate(page);
    EXPECT_FALSE(page.Ignored());
    EXPECT_FALSE(Main->MediaPanel().IsShown());
    EXPECT_TRUE(Main->MediaFolder().MadePath().empty());
}

// The activation check waits for idle after a focus change; an application
// gone by then must not be called.
TEST(DesktopApplicationTest, AnActivationCheckStillWaitingDiesWithTheApplication)
{
    PlainWindow window;
    ShowAndWait(window.Window());
    ASSERT_TRUE(gtk_window_is_active(window.Window()));
    bool activated = false;
    std::optional<DesktopApplication> application;
    application.emplace("unused");
    application->SetOnActivate([&activated] { activated = true; });

    GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
    focus->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(window.Window()))));
    focus->focus_change.in = TRUE;
    gdk_event_put(focus);
    gdk_event_free(focus);
    // Only the event is handled here; the idle check has a lower priority.
    while (gdk_events_pending())
        gtk_main_iteration_do(FALSE);
    application.reset();
    RunFor(100);
    EXPECT_FALSE(activated);
}

}
}
