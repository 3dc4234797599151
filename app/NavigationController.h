#pragma once

#include "MediaKind.h"

#include <functional>
#include <string>

namespace quire {

class Application;
class MediaPanel;
class NavigationDecision;
class ProgressBar;
class Toolbar;
class Web;

// Every navigation of the browser, the page's and each frame's alike, passes
// here: it goes on, is refused, or a sound or video link goes to the media
// panel instead. The other handlers keep the progress bar, the cursor and
// the navigation buttons in step with the browser.
class NavigationController {
public:
    NavigationController(Application&, Web&, MediaPanel&, Toolbar&, ProgressBar&);
    NavigationController(const NavigationController&) = delete;
    NavigationController& operator=(const NavigationController&) = delete;

    // Set by the Forward button: the next navigation is a step forward.
    void SetGoingForward(bool goingForward) { m_goingForward = goingForward; }
    bool GoingForward() const { return m_goingForward; }

    // Reads the media entry the link names and plays it; the panel is shown
    // and drawn already. Set by the main window, which holds the book.
    std::function<void(const std::string& link, MediaKind)> OnMediaLink;
    // The page shown has loaded, after the controller's own handling.
    std::function<void()> OnPageComplete;

private:
    void ConnectSignals();
    void OnBeforeNavigate(NavigationDecision&);
    void OnNavigateError();
    void OnNewWindow(NavigationDecision&);
    void OnProgressChange(int progress, int progressMax);
    void OnDocumentComplete();

    Application& m_application;
    Web& m_web;
    MediaPanel& m_mediaPanel;
    Toolbar& m_toolbar;
    ProgressBar& m_progress;
    bool m_goingForward = false;
};

}
