// The navigation control on a fake browser: the browser's five events are
// raised as the browser raises them, on a main window whose media loader is
// replaced by a record of each link handed over and of what held then.

#include "ViewerFixture.h"

#include <array>
#include <stdexcept>

#include <glib/gstdio.h>

namespace quire::testing {
namespace {

// Raises browser events by hand on a main window and compares the outcome with tables of expected
// results. The window's OpenMediaEntry override records a media link in place of loading it,
// together with what held at that moment, such as whether the decision was already refused. For
// that, Navigate() lends it the decision through WatchedDecision and takes it back before the
// decision goes out of scope. The rows of a table share one window, so state carries over from row
// to row unless the loop sets it again; the progress table is built on that carry-over.
class WatchingMainWindow final : public MainWindow {
public:
    explicit WatchingMainWindow(FakePlatform& platform)
        : MainWindow(platform)
        , m_application(platform.Application)
    {
        // Swapped, so the handler gets this window as its first argument in place of the panel's
        // widget.
        g_signal_connect_swapped(MediaPanel().Widget(), "show", G_CALLBACK(&WatchingMainWindow::OnPanelShown), this);
    }

    static void OnPanelShown(WatchingMainWindow* window)
    {
        // OpenMediaEntry compares the count with this value: it is greater only if pending events
        // were run again after the panel appeared.
        window->MessagesWhenPanelShown = window->m_application.PendingEventRuns;
    }

    // What the real window does with a media link.
    void LoadMediaEntry(const std::string& link, MediaKind kind) { MainWindow::OpenMediaEntry(link, kind); }

    struct HandOver {
        std::string Link;
        int Kind = 0;
        bool PanelVisible = false;
        bool MessagesProcessedSincePanelShown = false;
        bool IgnoredAlready = false;
    };

    void OpenMediaEntry(const std::string& link, MediaKind kind) override
    {
        // Recorded before the possible throw, so a load that fails still counts as a hand-over.
        // Without a watched decision IgnoredAlready is false.
        HandOvers.push_back({ link, kind.Number(), MediaPanel().IsShown(),
            m_application.PendingEventRuns > MessagesWhenPanelShown, WatchedDecision && WatchedDecision->Ignored() });
        if (LoadingFails)
            throw std::runtime_error("Cannot write the temporary media file");
    }

    std::vector<HandOver> HandOvers;
    // Borrowed from Navigate() for the length of one event and null otherwise.
    const NavigationDecision* WatchedDecision = nullptr;
    bool LoadingFails = false;
    // Lower than a count of runs can be, so before the first show the comparison holds by itself;
    // PanelVisible tells that case apart.
    int MessagesWhenPanelShown = -1;

private:
    FakeApplication& m_application;
};

class NavigationControlTest : public ViewerTest {
protected:
    std::unique_ptr<MainWindow> MakeMainWindow() override { return std::make_unique<WatchingMainWindow>(Platform); }
    void SetUp() override
    {
        TestBook book = PlainTestBook();
        // Gives the rows with an open panel an entry that the real loader can fetch from the book.
        book.Entries.push_back({ "/media/sound.mp3", Bytes("ID3 not really a song") });
        Open(book);
    }

    // The cast is unchecked and relies on Main having come from MakeMainWindow above.
    WatchingMainWindow& Window() { return static_cast<WatchingMainWindow&>(*Main); }

    // A path on the page server, or a whole URL as it is.
    std::string Url(const std::string& pathOrUrl) const
    {
        // Searching backwards from position 0 can match only at the very start, so "about:blank"
        // is returned as it is and "/song.mp3" gets the server's address in front.
        if (pathOrUrl.rfind("/", 0) != 0)
            return pathOrUrl;
        return "http://127.0.0.1:" + std::to_string(Main->ServerPort()) + pathOrUrl;
    }

    // The browser announces a navigation; gives back whether it was refused.
    bool Navigate(const std::string& pathOrUrl)
    {
        NavigationDecision decision(Url(pathOrUrl));
        Window().WatchedDecision = &decision;
        Browser().OnBeforeNavigate(decision);
        Window().WatchedDecision = nullptr;
        return decision.Ignored();
    }

    // "home back forward stop refresh" as 1 (enabled) or 0.
    std::string NavigationState() const
    {
        std::string state;
        for (ImageButton* button : { &Main->Toolbar().Home(), &Main->Toolbar().Back(), &Main->Toolbar().Forward(), &Main->Toolbar().Stop(), &Main->Toolbar().Refresh() })
            state += button->Enabled() ? '1' : '0';
        return state;
    }
};

// The first three fields set the scene, the other four are what must hold afterwards. Kind is the
// media kind's number, with 0 for a link that must not be handed over.
struct DecisionCase {
    const char* Url;
    bool GoingForward;
    bool PanelVisible;
    bool Ignored;
    int Kind;
    bool GoingForwardAfter;
    bool ProgressReset;
};

TEST_F(NavigationControlTest, BeforeNavigateDecidesByTheUrl)
{
    // Links that are not media fall into three groups. A plain page clears the forward flag and
    // resets the bar. A PDF is treated the same way unless the flag is set: then it is refused,
    // the flag is used up and the bar stays. The blank page is let through with flag and bar
    // untouched.
    const std::array<DecisionCase, 21> cases { {
        { "/song.mp3", false, false, true, 2, false, true },
        { "/film.mpeg", false, false, true, 6, false, true },
        { "/clip.mpe", false, false, true, 4, false, true },
        { "/chime.wav", false, false, true, 1, false, true },
        { "/clip.avi", false, false, true, 3, false, true },
        { "/clip.mpg", false, false, true, 5, false, true },
        { "/clip.asf", false, false, true, 7, false, true },
        { "/clip.wmv", false, false, true, 8, false, true },
        { "/clip.wma", false, false, true, 9, false, true },
        // Case counts, and only the last extension of the path's last segment.
        { "/SONG.MP3", false, false, false, 0, false, true },
        { "/tracks.wav.html", false, false, false, 0, false, true },
        { "/a.avi/page.html", false, false, false, 0, false, true },
        { "/song.mp3?also=.wav", false, false, true, 2, false, true },
        { "http://example.org/show/film.wmv", false, false, true, 8, false, true },
        { "/chapters/one.html", true, false, false, 0, false, true },
        { "/sheet.pdf", false, false, false, 0, false, true },
        { "/sheet.pdf", true, false, true, 0, false, false },
        { "about:blank", true, false, false, 0, true, false },
        // Any navigation closes the media panel first, whatever follows.
        { "about:blank", false, true, false, 0, false, false },
        { "/sheet.pdf", true, true, true, 0, false, false },
        { "/song.mp3", false, true, true, 2, false, true },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(std::string(item.Url) + (item.GoingForward ? ", going forward" : "")
            + (item.PanelVisible ? ", panel open" : ""));
        Window().HandOvers.clear();
        Main->Navigation().SetGoingForward(item.GoingForward);
        Main->Progress().SetMax(100);
        // Halfway, so that a bar set back to 0 can be told from one left alone.
        Main->Progress().SetPosition(50);
        if (item.PanelVisible) {
            // A sound playing in the panel.
            Main->MediaPanel().Show();
            // Goes to the real loader past the recording override, so a player opens while
            // HandOvers stays empty.
            Window().LoadMediaEntry(Url("/media/sound.mp3"), *MediaKind::OfLink(".mp3"));
            ASSERT_TRUE(Main->MediaPanel().PlayerIsOpen());
        } else {
            // A media row leaves the panel showing, so without this the next row would start with
            // it open.
            gtk_widget_hide(Main->MediaPanel().Widget());
        }

        EXPECT_EQ(Navigate(item.Url), item.Ignored);

        EXPECT_EQ(Main->Navigation().GoingForward(), item.GoingForwardAfter);
        EXPECT_EQ(Main->Progress().Position(), item.ProgressReset ? 0 : 50);
        // For a media link with the panel already open, the old player is closed and the panel
        // shown again. It ends visible but without a player, because the override loads nothing.
        EXPECT_EQ(Main->MediaPanel().IsShown(), item.Kind != 0);
        if (item.PanelVisible) {
            EXPECT_FALSE(Main->MediaPanel().PlayerIsOpen()) << "the panel was not closed";
        }
        if (item.Kind == 0) {
            EXPECT_TRUE(Window().HandOvers.empty());
            continue;
        }
        ASSERT_EQ(Window().HandOvers.size(), 1u);
        const auto& handOver = Window().HandOvers[0];
        // The link arrives whole: for "/song.mp3?also=.wav" the query is left out when the kind is
        // chosen but is still handed over.
        EXPECT_EQ(handOver.Link, Url(item.Url));
        EXPECT_EQ(handOver.Kind, item.Kind);
        // These three hold the order: the panel is shown, pending events are run, the link is
        // handed over, and only after that is the navigation refused.
        EXPECT_TRUE(handOver.PanelVisible);
        EXPECT_TRUE(handOver.MessagesProcessedSincePanelShown);
        EXPECT_FALSE(handOver.IgnoredAlready);
    }
}

TEST_F(NavigationControlTest, ALoaderErrorLeavesTheNavigationToGoOn)
{
    Window().LoadingFails = true;
    NavigationDecision decision(Url("/song.mp3"));
    // The refusal comes after the hand-over, so an exception from the loader leaves the event with
    // the decision still untouched.
    EXPECT_THROW(Browser().OnBeforeNavigate(decision), std::runtime_error);
    EXPECT_FALSE(decision.Ignored());
    EXPECT_EQ(Window().HandOvers.size(), 1u);
}

// Ignored is compared only for navigations; the "forward" steps just check the flag.
struct Step {
    const char* Action;
    bool Ignored;
    bool GoingForwardAfter;
};

// "forward" clicks Forward; any other action is a navigation the browser announces.
TEST_F(NavigationControlTest, AForwardStepNeverReopensAPdf)
{
    // In the first journey "forward" sets the flag, the PDF after it is refused and clears it, and
    // the last PDF opens. In the second the blank page keeps the flag, so the PDF behind it is
    // still refused, but only once.
    const std::array<std::pair<const char*, std::vector<Step>>, 2> journeys { {
        { "back from a PDF, then forward",
            { { "/sheet.pdf", false, false }, { "/index.html", false, false }, { "forward", false, true },
                { "/sheet.pdf", true, false }, { "/chapters/one.html", false, false }, { "/sheet.pdf", false, false } } },
        { "forward onto the blank page, then a PDF",
            { { "forward", false, true }, { "about:blank", false, true }, { "/sheet.pdf", true, false },
                { "/sheet.pdf", false, false } } },
    } };
    for (const auto& [journey, steps] : journeys) {
        SCOPED_TRACE(journey);
        // The first journey's outcome must not leak into the second.
        Main->Navigation().SetGoingForward(false);
        for (const auto& step : steps) {
            SCOPED_TRACE(step.Action);
            if (std::string(step.Action) == "forward") {
                Main->Toolbar().OnForward();
                EXPECT_EQ(Browser().Calls.back(), "GoForward");
            } else {
                EXPECT_EQ(Navigate(step.Action), step.Ignored);
            }
            EXPECT_EQ(Main->Navigation().GoingForward(), step.GoingForwardAfter);
        }
    }
}

struct ErrorCase {
    const char* Location;
    bool Reloads;
    // Read in the order of NavigationState: "10101" is Home, Forward and Refresh enabled, with
    // Back and Stop still disabled.
    const char* ButtonsAfter;
};

TEST_F(NavigationControlTest, ANavigationErrorReloadsTheBlankPageOrBringsThreeButtonsBack)
{
    const std::array<ErrorCase, 3> cases { {
        { "about:blank", true, "00000" },
        { "/missing.html", false, "10101" },
        { "http://127.0.0.1:1/", false, "10101" },
    } };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Location);
        // All five start disabled, so a 1 afterwards can only come from the error event.
        for (ToolbarAction action : { ToolbarAction::Home, ToolbarAction::Back, ToolbarAction::Forward, ToolbarAction::Stop, ToolbarAction::Refresh })
            Main->Toolbar().SetEnabled(action, false);
        // The event carries no address; the row's case is set through the browser's current
        // location.
        Browser().Location = Url(item.Location);
        Browser().Calls.clear();
        Browser().SetCursor(WebCursor::Hourglass);

        Browser().OnNavigateError();

        EXPECT_EQ(Browser().Cursor(), WebCursor::Default);
        EXPECT_EQ(NavigationState(), item.ButtonsAfter);
        EXPECT_EQ(Browser().Calls, item.Reloads ? std::vector<std::string> { "Refresh" } : std::vector<std::string> {});
    }
}

TEST_F(NavigationControlTest, NewWindowsAreRefusedAndACompleteDocumentRestoresTheCursor)
{
    // As an ordinary navigation this page is let through, so the refusal comes from its asking for
    // a new window.
    NavigationDecision decision(Url("/index.html"));
    Browser().OnNewWindow(decision);
    EXPECT_TRUE(decision.Ignored());

    Browser().SetCursor(WebCursor::Hourglass);
    Browser().OnDocumentComplete();
    EXPECT_EQ(Browser().Cursor(), WebCursor::Default);
}

struct ProgressReport {
    int Progress;
    int ProgressMax;
    int Position;
    int Max;
};

// Each report adds the whole figure again; the bar stays within 0 and its maximum.
TEST_F(NavigationControlTest, ProgressAddsUpWithinTheBar)
{
    // Each row starts where the last one ended: 10, then 10 + 30 = 40, then 40 + 70 = 110, cut to
    // 100. Later 100 - 30 = 70, 70 - 200 stops at 0, and 0 + 50 is cut to the new maximum of 20.
    const std::array<ProgressReport, 7> reports { {
        { 10, 100, 10, 100 },
        { 30, 100, 40, 100 },
        { 70, 100, 100, 100 },
        { 100, 100, 100, 100 },
        { -30, 100, 70, 100 },
        { -200, 100, 0, 100 },
        { 50, 20, 20, 20 },
    } };
    for (const auto& report : reports) {
        SCOPED_TRACE(std::to_string(report.Progress) + " of " + std::to_string(report.ProgressMax));
        Browser().OnProgressChange(report.Progress, report.ProgressMax);
        EXPECT_EQ(Main->Progress().Position(), report.Position);
        EXPECT_EQ(Main->Progress().Max(), report.Max);
    }
    // The next navigation starts the bar from 0 again.
    Navigate("/index.html");
    EXPECT_EQ(Main->Progress().Position(), 0);
}

}
}
