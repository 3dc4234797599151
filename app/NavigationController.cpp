#include "NavigationController.h"

#include "Application.h"
#include "MediaPanel.h"
#include "ProgressBar.h"
#include "Toolbar.h"
#include "Web.h"

#include <algorithm>
#include <cstdint>

namespace quire {

namespace {

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

}

NavigationController::NavigationController(
    Application& application, Web& web, MediaPanel& mediaPanel, Toolbar& toolbar, ProgressBar& progress)
    : m_application(application)
    , m_web(web)
    , m_mediaPanel(mediaPanel)
    , m_toolbar(toolbar)
    , m_progress(progress)
{
    ConnectSignals();
}

// The browser's five navigation events are connected here.
void NavigationController::ConnectSignals()
{
    m_web.OnBeforeNavigate = [this](NavigationDecision& decision) { OnBeforeNavigate(decision); };
    m_web.OnNavigateError = [this] { OnNavigateError(); };
    m_web.OnNewWindow = [this](NavigationDecision& decision) { OnNewWindow(decision); };
    m_web.OnProgressChange = [this](int progress, int progressMax) { OnProgressChange(progress, progressMax); };
    m_web.OnDocumentComplete = [this] { OnDocumentComplete(); };
}

void NavigationController::OnBeforeNavigate(NavigationDecision& decision)
{
    const std::string& url = decision.Url();
    // Any navigation closes the media panel, whether or not it goes on.
    if (m_mediaPanel.IsShown())
        m_mediaPanel.HidePanel();
    // The blank page of start-up goes on and changes nothing.
    if (url == "about:blank")
        return;
    // A forward step never opens a PDF document again.
    if (Contains(url, ".pdf") && m_goingForward) {
        decision.Ignore();
        m_goingForward = false;
        return;
    }
    m_progress.SetPosition(0);
    m_goingForward = false;
    std::optional<MediaKind> kind = MediaKind::OfLink(url);
    if (!kind)
        return;
    m_mediaPanel.Show();
    // The panel is drawn before the entry is read.
    m_application.RunPendingEvents();
    // An error the loader does not handle itself ends the handler here, and
    // the browser goes on with the navigation.
    if (OnMediaLink)
        OnMediaLink(url, *kind);
    decision.Ignore();
}

void NavigationController::OnNavigateError()
{
    m_web.SetCursor(WebCursor::Default);
    // Still on the blank page of start-up: try it again, the buttons stay as they are.
    if (m_web.CurrentUri() == "about:blank") {
        m_web.Refresh();
        return;
    }
    m_toolbar.EnableAfterFailedNavigation();
}

// The book lives in one window.
void NavigationController::OnNewWindow(NavigationDecision& decision)
{
    decision.Ignore();
}

// Each report adds the browser's whole figure again, so the bar fills well
// before the page is done; the bar keeps the position within its range.
void NavigationController::OnProgressChange(int progress, int progressMax)
{
    m_progress.SetMax(progressMax);
    int64_t position = int64_t { m_progress.Position() } + progress;
    m_progress.SetPosition(static_cast<int>(std::clamp<int64_t>(position, 0, m_progress.Max())));
}

// The event filter shows the hourglass while the browser is busy.
void NavigationController::OnDocumentComplete()
{
    m_web.SetCursor(WebCursor::Default);
    if (OnPageComplete)
        OnPageComplete();
}

}
