// The main window on a fake browser: start-up, the toolbar's enabled states
// through clicks and timer ticks, the pressed look, Home's first run, the
// Escape key, the print option and the window placement.

#include "ViewerFixture.h"

#include <gdk/gdkkeysyms.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>

namespace quire::testing {
namespace {

// "home back forward stop refresh" as 1 (enabled) or 0.
std::string NavigationState(MainWindow& window)
{
    std::string state;
    // The order of this list fixes the order of the digits, so "00010" means that stop alone is
    // enabled. Print, About and Quit are left out because the cool-down does not govern them.
    for (ImageButton* button : { &window.Toolbar().Home(), &window.Toolbar().Back(), &window.Toolbar().Forward(), &window.Toolbar().Stop(), &window.Toolbar().Refresh() })
        state += button->Enabled() ? '1' : '0';
    return state;
}

// A left click is a press and a release in turn, sent whatever the button's state. Callers use it
// on a disabled button too, to show that nothing happens.
void Click(ImageButton& button)
{
    PressOn(button, 1);
    ReleaseOn(button, 1);
}

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class MainWindowTest : public ViewerTest { };

// Another program listening on 127.0.0.1:port while it lives.
class PortTaker {
public:
    // Nothing is thrown or asserted here when the port cannot be had. The outcome is left in
    // Taken, so a test has to check it before it counts on the port being blocked.
    explicit PortTaker(int port)
        : m_socket(socket(AF_INET, SOCK_STREAM, 0))
    {
        // The empty braces zero the whole structure, padding included, before the three fields
        // that matter are filled in.
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The viewer's closed connections may still linger on the port in
        // TIME_WAIT; that must not stop us taking it (a listener still would).
        int reuse = 1;
        if (m_socket >= 0)
            setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        // The steps stop at the first failure. The listen counts as much as the bind: on Linux,
        // sockets that set SO_REUSEADDR can share a bound port as long as none of them listens, so
        // a bind alone would not keep the viewer off it.
        Taken = m_socket >= 0 && bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
            && listen(m_socket, 1) == 0;
    }
    ~PortTaker()
    {
        // A failed socket() leaves -1, which is no descriptor to close.
        if (m_socket >= 0)
            close(m_socket);
    }
    // The object owns its descriptor; a copy would close the same number a second time, by when it
    // might belong to another socket.
    PortTaker(const PortTaker&) = delete;
    PortTaker& operator=(const PortTaker&) = delete;

    bool Taken = false;

private:
    int m_socket;
};

// The window's activation makes the server active again; a port someone else
// took meanwhile is an error for the standard error report, and the viewer goes on.
TEST_F(MainWindowTest, ActivationOnAPortTakenMeanwhileGoesToTheErrorReport)
{
    Open(PlainTestBook());
    ShowAndWait(Main->Window());
    ASSERT_TRUE(gtk_window_is_active(Main->Window()));
    // The server has to let go of the port first, or the taker could not bind it. ServerPort()
    // still gives the number afterwards.
    Main->Server()->SetActive(false);
    // The taker lives to the end of the test, so the port is still occupied when the window is
    // activated again below.
    PortTaker taker(Main->ServerPort());
    ASSERT_TRUE(taker.Taken);

    // Activation is a change of state: the main window must first lose it to another window, or
    // presenting it would change nothing and the server would not be started again.
    PlainWindow other;
    ShowAndWait(other.Window());
    ASSERT_FALSE(gtk_window_is_active(Main->Window()));
    gtk_window_present(Main->Window());
    ASSERT_TRUE(RunUntil([&] { return gtk_window_is_active(Main->Window()); }));
    // The window may count as active before everything that follows from the activation has run.
    // The extra 50 ms lets a late or a second report arrive before the count is checked.
    RunFor(50);

    ASSERT_EQ(App().ErrorReports.size(), 1u);
    EXPECT_FALSE(App().ErrorReports[0].empty());
    EXPECT_FALSE(Main->Server()->Active());
    // The failure goes only to the error report; it must not show up as an ordinary message as
    // well.
    EXPECT_TRUE(App().Messages.empty());
}

TEST_F(MainWindowTest, AnEntryTheBookNoLongerHoldsGoesToTheErrorReport)
{
    Open(PlainTestBook());
    ASSERT_TRUE(Main->Server() && Main->Server()->Active());
    const Book& book = *Main->OpenedBook();
    // Cuts the file at the place where entry 0's data begins. The book is already open, so it
    // still lists the entry, but there are no bytes left to serve for it.
    ASSERT_EQ(::truncate(book.FilePath.c_str(), static_cast<off_t>(book.EntryFileOffset(0))), 0);

    // The server runs on this thread's loop, so the client asks from another.
    std::string answer = "unset";
    // The port is copied into the thread, while the answer is shared by reference. This thread
    // must therefore not read the answer before the join.
    std::thread client([&answer, port = Main->ServerPort()] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        std::string received;
        // When the connection fails, nothing is received and the answer becomes empty instead of
        // "unset", so the check on the status line fails either way.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            std::string request = "GET /index.html HTTP/1.1\r\n\r\n";
            (void)::send(fd, request.data(), request.size(), 0);
            char buffer[512];
            // Reads until recv gives 0 or an error. The loop has no length to go by, so it ends
            // only when the server closes the connection.
            for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                received.append(buffer, static_cast<size_t>(n));
        }
        ::close(fd);
        answer = received;
    });
    // The result is kept rather than asserted at once: a failed assertion would leave the function
    // with the thread still joinable, and its destructor would end the whole process. The join
    // cannot come first either, as it would block the loop that the server needs in order to
    // answer.
    bool reported = RunUntil([&] { return !App().ErrorReports.empty(); });
    client.join();

    // The match includes the bare newline right after the status text, so the server's line ending
    // is part of what is checked.
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 500 Internal Server Error\n")) << "no 200 for an entry that is not whole: " << answer;
    ASSERT_TRUE(reported);
    EXPECT_NE(App().ErrorReports[0].find("/index.html"), std::string::npos) << App().ErrorReports[0];
}

TEST_F(MainWindowTest, StartUpOpensTheBookStartsTheServerAndBlanksTheBrowser)
{
    Open(PlainTestBook());

    EXPECT_TRUE(App().ErrorReports.empty());
    EXPECT_EQ(Main->OpenedBook()->Layout.ScanStart, 380000);
    EXPECT_EQ(WindowTitle(Main->Window()), "Test Book");
    EXPECT_EQ(App().Title(), "Test Book");
    ASSERT_TRUE(Main->Server());
    EXPECT_TRUE(Main->Server()->Active());
    // The port lies between 10000 and 29999, both ends included, and differs from run to run, so
    // the tests ask the window for it and never write it out.
    EXPECT_GE(Main->ServerPort(), 10000);
    EXPECT_LE(Main->ServerPort(), 29999);
    // The blank page is the only call so far. The start page is asked for by the first Home, which
    // waits until the window is shown or the splash is over.
    EXPECT_EQ(Browser().Calls, std::vector<std::string>({ "Navigate about:blank" }));
    // Both flags are still set because the window has been built but not shown. The first showing
    // uses up one, the first Home the other.
    EXPECT_TRUE(Main->FirstShowPending());
    EXPECT_TRUE(Main->FirstHomePending());
    EXPECT_FALSE(Main->Navigation().GoingForward());
    EXPECT_TRUE(Main->Toolbar().CoolDown().Enabled());
    // 900 is the interval before any Home has run. The first Home makes it 3000, and the tick
    // after that makes it 1000 for the rest of the session.
    EXPECT_EQ(Main->Toolbar().CoolDown().Interval(), 900u);
    // The application handlers are installed.
    EXPECT_TRUE(App().OnActivate);
    EXPECT_TRUE(App().OnDeactivate);
    EXPECT_TRUE(App().OnMessage);
}

TEST_F(MainWindowTest, APlacementFieldThatIsNotANumberStopsStartUpWithTheErrorBox)
{
    TestBook book = PlainTestBook();
    // Not all text is refused here: the placement test below opens books with "d", a blank and an
    // empty string in these fields and gets no error report.
    book.Options["WindowTop"] = "abc";
    Open(book);

    ASSERT_EQ(App().ErrorReports.size(), 1u);
    EXPECT_EQ(App().ErrorReports[0], "'abc' is not a valid integer value");
    // Start-up ends before the server exists, so the pointer itself is empty, unlike after Quit,
    // where the server is still there but inactive.
    EXPECT_FALSE(Main->Server());
    // With this flag down, a later showing does not try to carry on a start-up that has failed.
    EXPECT_FALSE(Main->FirstShowPending());
    EXPECT_EQ(WindowTitle(Main->Window()), "");
    // Not even the blank page has been asked for: the placement is read before the browser is
    // touched.
    EXPECT_TRUE(Browser().Calls.empty());
    // The first showing then does nothing at all.
    ShowAndWait(Main->Window());
    EXPECT_TRUE(Browser().Calls.empty());
    EXPECT_FALSE(Splash->IsVisible());
}

TEST_F(MainWindowTest, ADamagedBookStopsStartUpWithTheErrorBox)
{
    Platform.Application.BookPath = TestFolder() + "/no-such-book";
    // The window is built directly, since Open needs a book it can write. The report is there as
    // soon as the constructor returns, so the whole start-up runs inside it.
    Main = std::make_unique<MainWindow>(Platform);

    ASSERT_EQ(App().ErrorReports.size(), 1u);
    EXPECT_NE(App().ErrorReports[0].find("no-such-book"), std::string::npos);
    EXPECT_FALSE(Main->Server());
    EXPECT_FALSE(Main->FirstShowPending());
}

// One action and what must hold right after it. An empty ExpectedBrowserCall means that the
// browser's calls are not checked for that step, not that there must be none.
struct NavigationStep {
    const char* Action;
    const char* ExpectedState;
    const char* ExpectedBrowserCall;
    unsigned ExpectedInterval;
    bool TimerEnabled;
};

// The enabled states of home, back, forward, stop and refresh, step by step.
TEST_F(MainWindowTest, NavigationButtonsFollowClicksAndTimerTicks)
{
    Open(PlainTestBook());
    ShowAndWait(Main->Window());
    // The first showing has run the first Home: the buttons wait for the tick.
    EXPECT_EQ(NavigationState(*Main), "00000");
    // The last call is compared, since the blank page of the start-up stands before it in the
    // record.
    EXPECT_EQ(Browser().Calls.back(), "Navigate " + StartUrl());

    // The rows form one sequence, each starting from the state the row before left, so they cannot
    // be reordered freely. Back, forward, refresh and home leave only stop enabled and start the
    // timer; a tick or a stop enables all five and ends the wait. Home has no call listed because
    // it makes two, which the test of Home checks.
    const std::array<NavigationStep, 9> steps { {
        { "tick", "11111", "", 1000, false },
        { "back", "00010", "GoBack", 1000, true },
        { "tick", "11111", "", 1000, false },
        { "forward", "00010", "GoForward", 1000, true },
        { "tick", "11111", "", 1000, false },
        { "refresh", "00010", "Refresh", 1000, true },
        { "tick", "11111", "", 1000, false },
        { "stop", "11111", "Stop", 1000, false },
        { "home", "00010", "", 1000, true },
    } };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.Action);
        // Counting first proves that this step added a call; an equal entry left from an earlier
        // step would otherwise be enough to pass.
        size_t callsBefore = Browser().Calls.size();
        std::string action = step.Action;
        // A tick is the handler called by hand, which keeps the sequence independent of real time.
        // The timer itself is waited for in the next test.
        if (action == "tick")
            Main->Toolbar().OnCoolDown();
        else if (action == "back")
            Click(Main->Toolbar().Back());
        else if (action == "forward")
            Click(Main->Toolbar().Forward());
        else if (action == "refresh")
            Click(Main->Toolbar().Refresh());
        else if (action == "stop")
            Click(Main->Toolbar().Stop());
        else if (action == "home")
            Click(Main->Toolbar().Home());
        EXPECT_EQ(NavigationState(*Main), step.ExpectedState);
        EXPECT_EQ(Main->Toolbar().CoolDown().Interval(), step.ExpectedInterval);
        EXPECT_EQ(Main->Toolbar().CoolDown().Enabled(), step.TimerEnabled);
        if (*step.ExpectedBrowserCall) {
            ASSERT_GT(Browser().Calls.size(), callsBefore);
            EXPECT_EQ(Browser().Calls.back(), step.ExpectedBrowserCall);
        }
    }
    // A disabled button takes no click: Back does nothing until the next tick.
    size_t callsBefore = Browser().Calls.size();
    // The last step was home, which left the state at "00010", so Back is disabled here. Neither a
    // browser call nor the pressed look may come of the click.
    Click(Main->Toolbar().Back());
    EXPECT_EQ(Browser().Calls.size(), callsBefore);
    EXPECT_EQ(Main->Toolbar().Back().Top(), 0);
}

TEST_F(MainWindowTest, TheRealTimerTickBringsTheButtonsBack)
{
    Open(PlainTestBook());
    ShowAndWait(Main->Window());
    // The first showing has run the first Home, which asks for three seconds, so the wait below is
    // for a real tick of that length.
    ASSERT_EQ(Main->Toolbar().CoolDown().Interval(), 3000u);
    // The limit of 10000 ms leaves ample room beyond the 3000 ms interval on a slow machine.
    ASSERT_TRUE(RunUntil([&] { return NavigationState(*Main) == "11111"; }, 10000));
    // The timer does not repeat: its handler switches it off, and it runs again only when a
    // navigation button starts it.
    EXPECT_FALSE(Main->Toolbar().CoolDown().Enabled());
    EXPECT_EQ(Main->Toolbar().CoolDown().Interval(), 1000u);
}

TEST_F(MainWindowTest, ForwardSetsGoingForward)
{
    Open(PlainTestBook());
    ShowAndWait(Main->Window());
    // Forward is disabled after the first showing, and a click on it would be lost without this
    // tick.
    Main->Toolbar().OnCoolDown();
    EXPECT_FALSE(Main->Navigation().GoingForward());
    Click(Main->Toolbar().Forward());
    EXPECT_TRUE(Main->Navigation().GoingForward());
}

TEST_F(MainWindowTest, HomeFirstRunSetsThreeSecondsLaterRunsStopFirstAndKeepTheCount)
{
    TestBook book = PlainTestBook();
    book.Options["SplashEntry"] = "/none.jpg";
    Open(book);
    // With a splash, the first showing leaves Home to the splash timer.
    ShowAndWait(Main->Window());
    int port = Main->ServerPort();
    // Drops the blank page of the start-up, so the comparison below sees the calls of this Home
    // alone.
    Browser().Calls.clear();

    Main->Toolbar().OnHome();
    // There is no "Stop" in front this time: the first run goes straight to the start page, and
    // only later runs stop a page that may be loading.
    EXPECT_EQ(Browser().Calls, std::vector<std::string>({ "Navigate " + StartUrl() }));
    EXPECT_EQ(Main->Toolbar().CoolDown().Interval(), 3000u);
    EXPECT_TRUE(Main->Toolbar().CoolDown().Enabled());
    EXPECT_FALSE(Main->FirstHomePending());
    // Home finds the server running and leaves it so, on the same port. A new port would break
    // every address already handed to the browser.
    EXPECT_TRUE(Main->Server()->Active());
    EXPECT_EQ(Main->Server()->Port(), port);

    Main->Toolbar().OnCoolDown();
    Browser().Calls.clear();
    Main->Toolbar().OnHome();
    EXPECT_EQ(Browser().Calls, std::vector<std::string>({ "Stop", "Navigate " + StartUrl() }));
    EXPECT_EQ(Main->Toolbar().CoolDown().Interval(), 1000u);
    EXPECT_TRUE(Main->Toolbar().CoolDown().Enabled());
    gint64 countStarted = Main->Toolbar().CoolDown().CountStartedAt();
    // A zero start time would make the comparison further down pass for a count that never began.
    ASSERT_NE(countStarted, 0);
    // A later click while the count runs leaves the count alone.
    RunFor(5);
    Main->Toolbar().OnHome();
    // Five milliseconds have gone by since the count began, so a restarted count would show a
    // later start time.
    EXPECT_EQ(Main->Toolbar().CoolDown().CountStartedAt(), countStarted);
    EXPECT_EQ(Main->Server()->Port(), port);
}

// Both positions are offsets from the button's resting place, not absolute ones: Quit rests at 1,
// so a middle press takes it to 2 and the release back to 1.
struct PressCase {
    unsigned MouseButton;
    int TopWhilePressed;
    int TopAfterRelease;
};

TEST_F(MainWindowTest, PressedLookMovesTheButtonOnePixelExceptForTheRightButton)
{
    TestBook book = PlainTestBook();
    book.Options["SplashEntry"] = "/none.jpg";
    Open(book);
    ShowAndWait(Main->Window());
    // The splash would otherwise end during the test and run Home, which disables the navigation
    // buttons. Its timer is stopped, its window hidden and the main window enabled by hand
    // instead.
    Splash->DelayTimer().SetEnabled(false);
    gtk_widget_hide(GTK_WIDGET(Splash->Window()));
    Main->SetEnabled(true);
    // Enables the navigation buttons, since a disabled one does not take the pressed look.
    Main->Toolbar().OnCoolDown();

    struct ButtonCase {
        ImageButton* Button;
        int RestingTop;
    };
    // Buttons whose click would start something else are driven with the
    // middle and right buttons only, which do not click.
    const std::array<ButtonCase, 8> buttons { {
        { &Main->Toolbar().Home(), 0 },
        { &Main->Toolbar().Back(), 0 },
        { &Main->Toolbar().Forward(), 0 },
        { &Main->Toolbar().Stop(), 0 },
        { &Main->Toolbar().Refresh(), 0 },
        { &Main->Toolbar().Print(), 0 },
        { &Main->Toolbar().About(), 0 },
        { &Main->Toolbar().Quit(), 1 },
    } };
    // The middle button moves the image a pixel down and back; the right one leaves it where it
    // is. The left one is tried on Quit alone, below.
    const std::array<PressCase, 2> presses { {
        { 2, 1, 0 },
        { 3, 0, 0 },
    } };
    for (const auto& item : buttons) {
        for (const auto& press : presses) {
            SCOPED_TRACE("button at left " + std::to_string(item.Button->Left()) + ", mouse button "
                + std::to_string(press.MouseButton));
            // Checked before every press, so a button left down by the previous case is reported
            // there and does not distort the following numbers.
            ASSERT_EQ(item.Button->Top(), item.RestingTop);
            PressOn(*item.Button, press.MouseButton);
            EXPECT_EQ(item.Button->Top(), item.RestingTop + press.TopWhilePressed);
            ReleaseOn(*item.Button, press.MouseButton);
            EXPECT_EQ(item.Button->Top(), item.RestingTop + press.TopAfterRelease);
        }
    }
    // A left press moves it too; a right-button release restores it.
    PressOn(Main->Toolbar().Quit(), 1);
    EXPECT_EQ(Main->Toolbar().Quit().Top(), 2);
    PressOn(Main->Toolbar().Quit(), 3);
    // The right press adds nothing to a button that is already down.
    EXPECT_EQ(Main->Toolbar().Quit().Top(), 2);
    ReleaseOn(Main->Toolbar().Quit(), 3);
    // The release puts the button at its resting place, whichever mouse button is let go.
    EXPECT_EQ(Main->Toolbar().Quit().Top(), 1);
    ReleaseOn(Main->Toolbar().Quit(), 1);
    // The second release finds the button already up and leaves it at 1. Here a release sets the
    // resting place; it does not subtract a pixel, which would give 0.
    EXPECT_EQ(Main->Toolbar().Quit().Top(), 1);
}

TEST_F(MainWindowTest, StopActsOnTheReleaseOfAnyMouseButton)
{
    Open(PlainTestBook());
    ShowAndWait(Main->Window());
    Main->Toolbar().OnCoolDown();
    Browser().Calls.clear();
    PressOn(Main->Toolbar().Stop(), 3);
    // The press alone must do nothing; the page is stopped only on the release.
    EXPECT_TRUE(Browser().Calls.empty());
    ReleaseOn(Main->Toolbar().Stop(), 3);
    EXPECT_EQ(Browser().Calls, std::vector<std::string>({ "Stop" }));
    EXPECT_EQ(NavigationState(*Main), "11111");
}

// The toolbar's eight actions lie on the main window under "toolbar". Each
// button shows its action's enabled state, and the action runs from the
// window's group exactly while it is enabled, as from its button or key.
TEST_F(MainWindowTest, TheToolbarsActionsLieOnTheWindowAndTheButtonsFollowThem)
{
    Open(PlainTestBook());
    ShowAndWait(Main->Window());
    // A real tick in the middle of the cases would enable actions the test has just disabled. The
    // timer is stopped and its handler called once by hand, so all buttons start enabled.
    Main->Toolbar().CoolDown().SetEnabled(false);
    Main->Toolbar().OnCoolDown();
    GActionGroup* group = gtk_widget_get_action_group(GTK_WIDGET(Main->Window()), "toolbar");
    ASSERT_NE(group, nullptr);
    // The list belongs to the caller, and the wrapper frees it together with its strings.
    OwnedStrv names(g_action_group_list_actions(group));
    EXPECT_EQ(g_strv_length(names.Get()), 8u);

    // Button is a pointer to one of the toolbar's accessor functions, so a row can name its button
    // before any window exists.
    struct ActionCase {
        const char* Name;
        ImageButton& (quire::Toolbar::*Button)();
        const char* BrowserCall;
    };
    // Five of the eight actions are driven here, each answered by exactly one browser call once it
    // is enabled.
    const std::array<ActionCase, 5> cases { {
        { "back", &quire::Toolbar::Back, "GoBack" },
        { "forward", &quire::Toolbar::Forward, "GoForward" },
        { "refresh", &quire::Toolbar::Refresh, "Refresh" },
        { "stop", &quire::Toolbar::Stop, "Stop" },
        { "print", &quire::Toolbar::Print, "Print" },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Name);
        ImageButton& button = (Main->Toolbar().*item.Button)();
        GAction* action = g_action_map_lookup_action(G_ACTION_MAP(group), item.Name);
        // The check is also false for a null pointer, so it covers an action that is missing from
        // the group.
        ASSERT_TRUE(G_IS_SIMPLE_ACTION(action));
        // The state is changed on the action, never on the button, to show that the button follows
        // it.
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), FALSE);
        EXPECT_FALSE(button.Enabled());
        Browser().Calls.clear();
        // A GSimpleAction ignores an activation while it is disabled, so the browser must hear
        // nothing.
        g_action_group_activate_action(group, item.Name, nullptr);
        EXPECT_TRUE(Browser().Calls.empty());

        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), TRUE);
        EXPECT_TRUE(button.Enabled());
        g_action_group_activate_action(group, item.Name, nullptr);
        EXPECT_EQ(Browser().Calls, std::vector<std::string>({ item.BrowserCall }));
        // Back, forward and refresh leave most of the navigation actions disabled. The tick
        // enables them again, so each case begins in the same state.
        Main->Toolbar().OnCoolDown();
    }
}

TEST_F(MainWindowTest, QuitStopsTheBrowserAndTheServerAndEndsTheProgram)
{
    Open(PlainTestBook());
    ShowAndWait(Main->Window());
    Browser().Calls.clear();
    Click(Main->Toolbar().Quit());
    EXPECT_EQ(Browser().Calls, std::vector<std::string>({ "Stop" }));
    EXPECT_FALSE(Main->Server()->Active());
    // Only a lower bound is set for the event runs, while the quit below must be asked for exactly
    // once.
    EXPECT_GE(App().PendingEventRuns, 1);
    EXPECT_EQ(App().QuitCalls, 1);
    EXPECT_EQ(Main->Toolbar().Quit().Top(), 1);
}

struct EscapeCase {
    const char* EscapeFlag;
    guint Key;
    bool Ends;
};

TEST_F(MainWindowTest, EscapeEndsTheProgramOnlyForExactlyYes)
{
    // The flag is compared as it stands: a capital letter or a trailing blank already makes it
    // something else than "yes". The last row has the right flag and the wrong key.
    const std::array<EscapeCase, 6> cases { {
        { "yes", GDK_KEY_Escape, true },
        { "Yes", GDK_KEY_Escape, false },
        { "yes ", GDK_KEY_Escape, false },
        { "no", GDK_KEY_Escape, false },
        { "", GDK_KEY_Escape, false },
        { "yes", GDK_KEY_q, false },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string("EscapeFlag \"") + item.EscapeFlag + "\", key " + std::to_string(item.Key));
        TestBook book = PlainTestBook();
        book.Options["EscapeFlag"] = item.EscapeFlag;
        Open(book);
        ShowAndWait(Main->Window());
        KeyOn(Main->Window(), item.Key);
        EXPECT_EQ(App().IsQuitting(), item.Ends);
        // Each row needs a viewer of its own, so the fixture is taken down by hand here. It runs
        // once more after the test and has to bear that.
        TearDown();
        // The application's record outlasts the window. Without this reset, the quit of the first
        // row would still be counted in the rows that expect none.
        App().QuitCalls = 0;
    }
}

struct PrintCase {
    const char* PrintFlag;
    bool Enabled;
    const char* Hint;
};

TEST_F(MainWindowTest, PrintIsDisabledOnlyByExactlyNo)
{
    // Printing is on unless the book says exactly "no"; a capital, a trailing blank or an empty
    // value keeps it on.
    const std::array<PrintCase, 5> cases { {
        { "no", false, "Printing disabled" },
        { "No", true, "" },
        { "no ", true, "" },
        { "yes", true, "" },
        { "", true, "" },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string("PrintFlag \"") + item.PrintFlag + "\"");
        TestBook book = PlainTestBook();
        book.Options["PrintFlag"] = item.PrintFlag;
        Open(book);
        // The state is read before the window is shown, so it is settled while the window is being
        // built.
        EXPECT_EQ(Main->Toolbar().Print().Enabled(), item.Enabled);
        EXPECT_EQ(TooltipText(Main->Toolbar().Print().Widget()), item.Hint);
        EXPECT_EQ(gtk_widget_get_has_tooltip(Main->Toolbar().Print().Widget()), *item.Hint != '\0');
        if (item.Enabled) {
            ShowAndWait(Main->Window());
            // The first showing has just disabled the navigation buttons, yet Print answers
            // without a tick: the cool-down does not touch it.
            Click(Main->Toolbar().Print());
            EXPECT_EQ(Browser().Calls.back(), "Print");
        }
        // The next row opens another book, so this window goes first.
        TearDown();
    }
}

// The first four fields are the book's text, height before width; the expected numbers follow with
// width before height. In a centred row ExpectedLeft and ExpectedTop are not used.
struct PlacementCase {
    const char* Height;
    const char* Width;
    const char* Top;
    const char* Left;
    int ExpectedWidth;
    int ExpectedHeight;
    bool Centred;
    int ExpectedLeft;
    int ExpectedTop;
};

// The placement rule on a 1024 x 768 desktop, seen on the real window.
TEST_F(MainWindowTest, TheWindowTakesTheBooksPlaceAndSize)
{
    // A blank width or a height of 768 gives the largest size, 1024 x 740 at 0,0, whatever else
    // the row says. Otherwise the height comes out 28 lower than written: 600 gives 572, 500 gives
    // 472. The second row is too small in both directions, so it is raised to 700 x 132, and its
    // "d" for the place centres it.
    const std::array<PlacementCase, 6> cases { {
        { "600", " ", "20", "10", 1024, 740, false, 0, 0 },
        { "100", "500", "d", "d", 700, 132, true, 0, 0 },
        { "768", "800", "5", "5", 1024, 740, false, 0, 0 },
        { "500", "800", "0", "0", 800, 472, false, 0, 0 },
        { "600", "800", "30", "40", 800, 572, false, 40, 30 },
        { "", "", "", "", 1024, 740, false, 0, 0 },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string("height \"") + item.Height + "\" width \"" + item.Width + "\" top \"" + item.Top
            + "\" left \"" + item.Left + "\"");
        TestBook book = PlainTestBook();
        book.Options["WindowHeight"] = item.Height;
        book.Options["WindowWidth"] = item.Width;
        book.Options["WindowTop"] = item.Top;
        book.Options["WindowLeft"] = item.Left;
        Open(book);
        ASSERT_TRUE(App().ErrorReports.empty());
        ShowAndWait(Main->Window());
        int width = 0;
        int height = 0;
        gtk_window_get_size(Main->Window(), &width, &height);
        EXPECT_EQ(width, item.ExpectedWidth);
        EXPECT_EQ(height, item.ExpectedHeight);
        int left = 0;
        int top = 0;
        // Asks for the corner of the window's frame, since the book's place applies to the window
        // with its decorations, while the size above is without them.
        gdk_window_get_root_origin(gtk_widget_get_window(GTK_WIDGET(Main->Window())), &left, &top);
        if (item.Centred) {
            // Centred on the screen the window is shown on (the test display has one monitor).
            GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(Main->Window()));
            GdkRectangle screen {};
            gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(window), window), &screen);
            // Halving an odd remainder loses half a pixel, and the window manager may round the
            // other way, hence the tolerance of one.
            EXPECT_NEAR(left, (screen.width - width) / 2, 1);
            EXPECT_NEAR(top, (screen.height - height) / 2, 1);
        } else {
            EXPECT_EQ(left, item.ExpectedLeft);
            EXPECT_EQ(top, item.ExpectedTop);
        }
        EXPECT_EQ(Main->Placement().DesktopCentred, item.Centred);
        // The logo keeps to the top right, the browser's panel to all four edges.
        EXPECT_EQ(Main->LogoLeft(), width - 64 - 5);
        // The panel is 11 narrower and 76 lower than the window: at 1024 x 740 it measures 1013 x
        // 664. Both follow the real size, so the rows also prove the panel's stretching.
        EXPECT_EQ(gtk_widget_get_allocated_width(Main->BrowserFrame()), width - 11);
        EXPECT_EQ(gtk_widget_get_allocated_height(Main->BrowserFrame()), height - 76);
        TearDown();
    }
}

TEST_F(MainWindowTest, TheShownWindowSetsTheProgressBarsSize)
{
    Open(PlainTestBook());
    int width = 0;
    int height = 0;
    // The size asked for is read, not the one allocated, so it can be compared before the window
    // is on screen.
    gtk_widget_get_size_request(Main->Progress().Widget(), &width, &height);
    EXPECT_EQ(width, 74);
    EXPECT_EQ(height, 7);
    ShowAndWait(Main->Window());
    gtk_widget_get_size_request(Main->Progress().Widget(), &width, &height);
    // The showing replaces the size set at construction: two pixels wider, one lower.
    EXPECT_EQ(width, 76);
    EXPECT_EQ(height, 6);
}

}
}
