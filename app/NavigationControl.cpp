#include "MainWindow.h"

#include <algorithm>
#include <array>
#include <cstdint>

// The navigation control: every navigation of the browser, the page's and
// each frame's alike, passes OnBeforeNavigate, which lets it go on,
// refuses it, or hands a sound or video link to the media panel instead.
// The other four handlers keep the progress bar, the cursor and the
// navigation buttons in step with the browser.

namespace quire {

namespace {

struct MediaLink {
    const char* Text;
    int Kind;
};

// Tried in this order; the first text found anywhere in the URL decides, case
// counting. ".mpeg" comes before ".mpe", which every ".mpeg" URL contains.
constexpr std::array<MediaLink, 9> MediaLinks { {
    { ".wav", 1 },
    { ".mp3", 2 },
    { ".avi", 3 },
    { ".mpeg", 6 },
    { ".mpe", 4 },
    { ".mpg", 5 },
    { ".asf", 7 },
    { ".wmv", 8 },
    { ".wma", 9 },
} };

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// The media kind of a link, 0 when it is not a media link.
int MediaKindOf(const std::string& url)
{
    for (const auto& link : MediaLinks) {
        if (Contains(url, link.Text))
            return link.Kind;
    }
    return 0;
}

}

void MainWindow::OnBeforeNavigate(const std::string& url, bool& cancel)
{
    // Any navigation closes the media panel, whether or not it goes on.
    if (MediaPanel.get_visible())
        HideMediaPanel();
    // The blank page of start-up goes on and changes nothing.
    if (url == "about:blank")
        return;
    // A forward step never opens a PDF document again.
    if (Contains(url, ".pdf") && GoingForward) {
        cancel = true;
        GoingForward = false;
        return;
    }
    BrowseProgress.SetPosition(0);
    GoingForward = false;
    int kind = MediaKindOf(url);
    if (kind == 0)
        return;
    MediaPanel.show();
    // The panel is drawn before the entry is read.
    App().ProcessMessages();
    // An error the loader does not handle itself ends the handler here, and
    // the browser goes on with the navigation.
    OpenMediaEntry(url, kind);
    cancel = true;
}

void MainWindow::OnNavigateError()
{
    Web->SetCursor(WebCursor::Default);
    // Still on the blank page of start-up: try it again, the buttons stay as they are.
    if (Web->LocationURL() == "about:blank") {
        Web->Refresh();
        return;
    }
    ForwardButton.SetEnabled(true);
    RefreshButton.SetEnabled(true);
    HomeButton.SetEnabled(true);
}

// The book lives in one window.
void MainWindow::OnNewWindow(bool& cancel)
{
    cancel = true;
}

// Each report adds the browser's whole figure again, so the bar fills well
// before the page is done; the bar keeps the position within its range.
void MainWindow::OnProgressChange(int progress, int progressMax)
{
    BrowseProgress.SetMax(progressMax);
    int64_t position = int64_t { BrowseProgress.Position() } + progress;
    BrowseProgress.SetPosition(static_cast<int>(std::clamp<int64_t>(position, 0, BrowseProgress.Max())));
}

// The message filter shows the hourglass while the browser is busy.
void MainWindow::OnDocumentComplete()
{
    Web->SetCursor(WebCursor::Default);
}

}
