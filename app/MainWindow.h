#pragma once

#include "Book.h"
#include "ImageButton.h"
#include "PageServer.h"
#include "PrivateTempFolder.h"
#include "ProgressBar.h"
#include "Random.h"
#include "Timer.h"
#include "ViewerPlatform.h"
#include "WindowPlacement.h"

#include <gtkmm/fixed.h>
#include <gtkmm/frame.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quire {

// What the media panel says until this build has a player.
inline constexpr const char* MediaNotPlayableText = "This viewer cannot play sound or video yet.";

class InfoWindow;
class SplashWindow;

// The main window: the toolbar of image buttons, the book's logo, the
// browser in BrowserFrame and the progress bar. It owns all of the viewer's state.
// Creating it runs OnCreate, which opens the book the program was started from.
class MainWindow : public Gtk::Window {
public:
    explicit MainWindow(ViewerPlatform&);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The info and splash windows are created after this one.
    void SetSecondaryWindows(InfoWindow&, SplashWindow&);

    // Start-up, run once by the constructor.
    void OnCreate();

    // Window handlers.
    void OnShow();
    void OnActivated();
    void OnPaint();
    void OnKeyDown(guint keyValue);

    // Toolbar handlers.
    void OnHomeClicked();
    void OnBackClicked();
    void OnForwardClicked();
    void OnRefreshClicked();
    void OnStopReleased();
    void OnPrintClicked();
    void OnAboutClicked();
    void OnQuitClicked();
    void OnButtonCoolDown();

    // Fills and shows the ebook-info window.
    void ShowInfoWindow();

    // The window's enabled state: disabled, it takes no clicks and no keys.
    bool Enabled() const { return get_sensitive(); }
    void SetEnabled(bool enabled) { set_sensitive(enabled); }

    // Navigation control: the browser's five events.
    void OnBeforeNavigate(const std::string& url, bool& cancel);
    void OnNavigateError();
    void OnNewWindow(bool& cancel);
    void OnProgressChange(int progress, int progressMax);
    void OnDocumentComplete();

    // Application-wide handlers and the ways out.
    void OnAppActivated();
    void OnAppDeactivated();
    void OnAppEvent(GdkEvent* event, bool& handled);
    // Whether a plain press is the second press of a double click: GDK
    // sends it before the double click's own event.
    bool CompletesDoubleClick(const GdkEventButton& press);
    void OnClose();
    void OnDestroy();
    // Switches the browser features on again on the way out.
    void LiftRestrictions();

    // Media panel members the toolbar, the navigation control and the ways out call.
    void ResetMediaState();
    // Reads the media entry the link names into its temporary file and plays
    // it in MediaPanel; kind is the media kind, 1 to 9. Virtual so that tests
    // can watch the navigation control hand a link over.
    virtual void OpenMediaEntry(const std::string& link, int kind);
    void HideMediaPanel();
    // The media player's open device, 0 when none is open.
    int MediaDeviceID() const;
    void CloseMediaDevice();
    // Deletes the file MediaTempPath names; any failure is ignored.
    void DeleteMediaTempFile();

    ViewerPlatform& Platform() { return m_platform; }
    Application& App() { return m_platform.App(); }
    // The window's outer size, the one the book's placement gives.
    int OuterWidth() const { return m_outerWidth; }
    int OuterHeight() const { return m_outerHeight; }
    // The placement start-up applied, when it got that far.
    const WindowPlacement& Placement() const { return m_placement; }
    int LogoLeft() const { return m_logoLeft; }
    int LogoTop() const { return m_logoTop; }

    // Viewer state.
    int32_t ScanStart = 0;
    std::unique_ptr<Book> OpenedBook;
    std::vector<uint8_t> WorkBuffer;
    PseudoRandom Random;
    int32_t ServerPort = 0;
    bool FirstShowPending = false;
    bool FirstHomePending = false;
    bool GoingForward = false;
    bool KeysBeforeControls = false;
    std::string PrintPermission;
    std::string EscapeQuits;
    std::string MediaTempPath;
    int32_t LastTrackPosition = 0;
    uint32_t SavedVolume = 0;
    bool FullWindowVideo = false;

    // Controls, positioned on Layout.
    Gtk::Fixed Layout;
    ImageButton HomeButton;
    ImageButton BackButton;
    ImageButton ForwardButton;
    ImageButton StopButton;
    ImageButton RefreshButton;
    ImageButton PrintButton;
    ImageButton AboutButton;
    ImageButton QuitButton;
    Gtk::Image Logo;
    Gtk::Frame BrowserFrame;
    // Inside BrowserFrame: the browser, with room for panels laid over it.
    Gtk::Overlay BrowserArea;
    // Laid over the browser, hidden until a media link is followed.
    Gtk::EventBox MediaPanel;
    Gtk::Label MediaPanelCaption;
    ProgressBar BrowseProgress;
    Timer ButtonCoolDown;
    std::unique_ptr<quire::Web> Web;
    std::unique_ptr<PageServer> Server;
    // The private folder of this run that holds the temporary media files.
    PrivateTempFolder MediaFolder;

    InfoWindow* Info = nullptr;
    SplashWindow* Splash = nullptr;

private:
    void BuildLayout();
    void ConnectHandlers();
    void ConnectPressedLook(ImageButton&, int restingTop);
    void ApplyPlacement(const WindowPlacement&);
    void ApplyPosition();
    void ArrangeAnchoredControls();
    void PlaceLogo();
    void DisableNavigationButtons();
    std::string StartUrl() const;
    void MakeServerActive();
    void CloseMediaPanelIfPlaying();
    void BuildMediaPanel();
    void ShowMediaCaption(const std::string& text);
    bool OnKeyPressEvent(GdkEventKey*);
    bool OnDrawEvent(const Cairo::RefPtr<Cairo::Context>&);
    bool OnConfigureEvent(GdkEventConfigure*);
    bool OnDeleteEvent(GdkEventAny*);

    ViewerPlatform& m_platform;
    WindowPlacement m_placement;
    int m_outerWidth = 0;
    int m_outerHeight = 0;
    bool m_frameAdjusted = false;
    int m_logoLeft = 698;
    int m_logoTop = 0;
    // The last press that could begin a double click.
    struct FirstPress {
        bool Valid = false;
        guint Button = 0;
        guint32 Time = 0;
        double X = 0;
        double Y = 0;
        GdkWindow* Window = nullptr;
    };
    FirstPress m_firstPress;
    // A failed restriction write is being shown; no second box meanwhile.
    bool m_showingRestrictionFailure = false;
};

}
