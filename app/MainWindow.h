#pragma once

#include "BookSearchPanel.h"
#include "BrowserLockDown.h"
#include "Book.h"
#include "FindBar.h"
#include "GObjectRef.h"
#include "InfoWindow.h"
#include "MediaKind.h"
#include "MediaPanel.h"
#include "NavigationController.h"
#include "PageServer.h"
#include "PageZoom.h"
#include "PrivateTempFolder.h"
#include "ProgressBar.h"
#include "Random.h"
#include "SplashWindow.h"
#include "Toolbar.h"
#include "ViewerExit.h"
#include "ViewerPlatform.h"
#include "WindowPlacement.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quire {

// The main window: the toolbar, the book's logo, the browser area (the page,
// with the media panel, the find bar and the book search laid over it) and
// the progress bar.
// Creating it opens the book the program was started from; it owns the book,
// the page server, the pieces that act on the browser and the info and
// splash windows, and wires them up.
class MainWindow {
public:
    explicit MainWindow(ViewerPlatform&);
    virtual ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    InfoWindow& Info() { return m_info; }
    SplashWindow& Splash() { return m_splash; }

    GtkWindow* Window() const { return GTK_WINDOW(m_window.Widget.Get()); }
    void Show() { gtk_widget_show(m_window.Widget.Get()); }
    // Disabled, the window takes no clicks and no keys.
    bool Enabled() const { return gtk_widget_get_sensitive(m_window.Widget.Get()); }
    void SetEnabled(bool enabled) { gtk_widget_set_sensitive(m_window.Widget.Get(), enabled); }
    // Start-up ended in an error: the window is as far as start-up got.
    bool StartUpFailed() const { return m_startUpFailed; }

    Application& App() { return m_platform.App(); }
    quire::Toolbar& Toolbar() { return m_toolbar; }
    Web& Browser() { return *m_web; }
    quire::MediaPanel& MediaPanel() { return m_mediaPanel; }
    FindBar& Finder() { return *m_finder; }
    // The search through the whole book; null until the first search.
    BookSearchPanel* BookSearch() { return m_bookSearch.get(); }
    NavigationController& Navigation() { return m_navigation; }
    ProgressBar& Progress() { return m_progress; }
    PageServer* Server() { return m_server.get(); }
    int32_t ServerPort() const { return m_serverPort; }
    const Book* OpenedBook() const { return m_book.get(); }
    PrivateTempFolder& MediaFolder() { return m_mediaFolder; }
    bool FirstShowPending() const { return m_firstShowPending; }
    bool FirstHomePending() const { return m_firstHomePending; }
    GtkWidget* Logo() const { return m_logo; }
    GtkWidget* BrowserFrame() const { return m_browserFrame; }
    // The placement start-up applied, when it got that far.
    const WindowPlacement& Placement() const { return m_placement; }
    int LogoLeft() const { return m_logoLeft; }

protected:
    // Reads the media entry the link names into its temporary file and plays
    // it in the media panel. Virtual so that tests can watch the navigation
    // control hand a link over.
    virtual void OpenMediaEntry(const std::string& link, MediaKind);

private:
    // Closes the window when it goes, after every piece inside it.
    struct TopLevel {
        GObjectRef<GtkWidget> Widget;
        ~TopLevel() { gtk_widget_destroy(Widget.Get()); }
    };

    void BuildLayout();
    void BuildBrowserArea();
    void ConnectSignals();
    void ConnectSideButtons();
    void ConnectSecondaryWindows();
    // Start-up: opens the book, places and titles the window, starts the server.
    void Start();
    void InstallApplicationHandlers();
    void ApplyPlacement(const WindowPlacement&);
    void ApplyPosition();
    void ArrangeAnchoredControls();
    void PlaceLogo();
    void RestoreZoom();
    void MakeServerActive();
    void CloseMediaPanelIfPlaying();
    std::string StartUrl() const;

    // Opens the search through the whole book, empty or with words.
    void OpenBookSearch();
    void SearchWholeBook(const std::string& words);
    // Fills and shows the ebook-info window.
    void ShowInfoWindow();
    // Opens the help on using the viewer in the desktop's browser.
    void OpenHelp();

    // The book search: made at the first search, over the page, top right.
    BookSearchPanel* EnsureBookSearch();
    void OnSearchResultChosen(const std::string& path, const std::string& words);
    void OnPageComplete();

    // The first showing: the book's logo, icon and splash, then the start page.
    void OnFirstShow();
    void ShowBookLogo();

    // The toolbar's buttons.
    void OnHomeClicked();
    void OnBackClicked();
    void OnForwardClicked();
    void OnRefreshClicked();
    void OnStopReleased();
    void OnPrintClicked();
    void OnAboutClicked();
    void OnQuitClicked();

    // Window events.
    void OnShow(GtkWidget*);
    void OnActiveChanged(GObject*, GParamSpec*);
    gboolean OnKeyPress(GtkWidget*, GdkEventKey*);
    void OnSizeAllocate(GtkWidget*, GdkRectangle*);
    gboolean OnConfigure(GtkWidget*, GdkEventConfigure*);
    gboolean OnDelete(GtkWidget*, GdkEvent*);
    gboolean OnPageScroll(GtkWidget*, GdkEventScroll*);
    void OnSideButtonBegin(GtkGesture*, GdkEventSequence*);
    void OnSideButtonPressed(GtkGestureMultiPress*, int, double, double);
    void OnKeyDown(guint keyValue);
    // The toolbar's action, through the group the window carries: nothing while it is disabled.
    void ActivateToolbarAction(ToolbarAction);
    bool ToolbarActionEnabled(ToolbarAction) const;
    // The info window closed by the reader.
    void OnInfoWindowClosed();
    void OnSplashFinished();
    // A key the window's handler has seen; true when it was a shortcut.
    bool OnShortcutKey(const GdkEventKey&);
    bool OnEscapeShortcut();
    void FollowWindowSize();

    ViewerPlatform& m_platform;
    TopLevel m_window;
    // The window's children, owned by it.
    GtkWidget* m_layout = nullptr;
    GtkWidget* m_logo = nullptr;
    GtkWidget* m_browserFrame = nullptr;
    GtkWidget* m_browserArea = nullptr;
    quire::Toolbar m_toolbar;
    ProgressBar m_progress;
    // The private folder of this run, where the help page is written.
    PrivateTempFolder m_mediaFolder;
    quire::MediaPanel m_mediaPanel;
    std::unique_ptr<Web> m_web;
    std::unique_ptr<FindBar> m_finder;
    PageZoom m_zoom;
    NavigationController m_navigation;
    BrowserLockDown m_lockDown;
    ViewerExit m_exit;
    GObjectRef<GtkGesture> m_sideButtons;

    // The book and what reading it needs.
    std::vector<uint8_t> m_workBuffer;
    std::unique_ptr<Book> m_book;
    // Reads the book: declared after it, so it goes first.
    std::unique_ptr<BookSearchPanel> m_bookSearch;
    // A page opened from the book search, and the words to find on it once it has loaded.
    struct FindAfterLoad {
        std::string Url;
        std::string Words;
    };
    std::optional<FindAfterLoad> m_findAfterLoad;
    PseudoRandom m_random;
    std::unique_ptr<PageServer> m_server;
    int32_t m_serverPort = 0;
    bool m_startUpFailed = false;
    bool m_firstShowPending = false;
    bool m_firstHomePending = false;
    // The book's options.
    bool m_escapeQuits = false;
    // The window's key handler sees keys before the focused control does.
    bool m_keysBeforeControls = false;

    WindowPlacement m_placement;
    int m_outerWidth = 0;
    int m_outerHeight = 0;
    bool m_frameAdjusted = false;
    int m_logoLeft = 698;
    int m_logoTop = 0;

    // Made last and so gone first: nothing else of the window reaches them.
    InfoWindow m_info;
    SplashWindow m_splash;
};

}
