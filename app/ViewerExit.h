#pragma once

namespace quire {

class Application;
class BrowserLockDown;
class MediaPanel;
class PageServer;
class PrivateTempFolder;
class Web;

// Every way out of the viewer: the Quit button and an end signal, the
// window's close box, and the destruction every way ends in. Each leaves no
// media playing, the browser features switched on again and, at the end, no
// media folder.
class ViewerExit {
public:
    ViewerExit(Application&, Web&, MediaPanel&, BrowserLockDown&, PrivateTempFolder&);
    ViewerExit(const ViewerExit&) = delete;
    ViewerExit& operator=(const ViewerExit&) = delete;

    // The server exists once start-up got that far.
    void SetServer(PageServer* server) { m_server = server; }

    // Quit, and an end signal: pending events run before the main loop ends.
    void Quit();
    // The window's close box, its menu or Alt+F4; destruction follows.
    void Close();
    // Every way out ends here, the Escape key's and an end signal's included.
    void Destroy();

private:
    void StopServing();

    Application& m_application;
    Web& m_web;
    MediaPanel& m_mediaPanel;
    BrowserLockDown& m_lockDown;
    PrivateTempFolder& m_mediaFolder;
    PageServer* m_server = nullptr;
};

}
