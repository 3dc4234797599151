#pragma once

#include "Book.h"
#include "ImageButton.h"
#include "MediaPanel.h"
#include "PageServer.h"
#include "PrivateTempFolder.h"
#include "ProgressBar.h"
#include "Random.h"
#include "Shortcuts.h"
#include "Timer.h"
#include "ViewerPlatform.h"
#include "WindowPlacement.h"

#include <gtkmm/fixed.h>
#include <gtkmm/frame.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/gesturemultipress.h>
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

class FindBar;
class InfoWindow;
class SplashWindow;
class ZoomMemory;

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
    // Opens the help on using the viewer in the desktop's browser.
    void OpenHelp();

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

    // Reading comfort: keys, the mouse's side buttons, find in page, zoom.
    void DescribeToolbarButtons();
    // The toolbar's pictures for screens that scale by 2.
    void GiveToolbarDoubleSizePictures();
    // A key the window's handler has seen; true when it was a shortcut.
    bool OnShortcutKey(const GdkEventKey&);
    void OnSideMouseButton(unsigned button);
    void OnZoomShortcut(Shortcut);
    // Sets the page's zoom, within 30 % to 300 %, and remembers it for the book.
    void SetZoom(double level);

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
    quire::MediaPanel MediaPanel;
    // The path of the current temporary media file, the panel's.
    std::string& MediaTempPath;
    ProgressBar BrowseProgress;
    Timer ButtonCoolDown;
    std::unique_ptr<quire::Web> Web;
    std::unique_ptr<PageServer> Server;
    // At the bottom of the browser area, hidden until Ctrl+F.
    std::unique_ptr<FindBar> Finder;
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
    bool OnKeyPressEvent(GdkEventKey*);
    bool OnDrawEvent(const Cairo::RefPtr<Cairo::Context>&);
    bool OnConfigureEvent(GdkEventConfigure*);
    bool OnDeleteEvent(GdkEventAny*);
    void BuildFindBar();
    void ConnectShortcuts();
    bool OnEscapeShortcut();
    void ClickIfEnabled(ImageButton&, const std::function<void()>& handler);
    bool OnPageScrollEvent(GdkEventScroll*);
    void RestoreZoom();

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
    // Sees the mouse's side buttons before the control under the pointer.
    Glib::RefPtr<Gtk::GestureMultiPress> m_sideButtons;
    std::unique_ptr<ZoomMemory> m_zoomMemory;
};

}
