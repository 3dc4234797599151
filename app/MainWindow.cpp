#include "MainWindow.h"

#include "ArchiveFormat.h"
#include "BookError.h"
#include "BookPictures.h"
#include "CodePage.h"
#include "HelpPage.h"
#include "IconPicture.h"
#include "JpegPicture.h"
#include "ProcessResources.h"
#include "SharpPicture.h"
#include "SignalConnection.h"
#include "ViewerArt.h"
#include "ViewerStyle.h"

#include <algorithm>

namespace quire {

namespace {

// The window as designed; start-up gives it the book's size.
constexpr int DesignedClientWidth = 761;
constexpr int DesignedClientHeight = 531;
// The browser frame keeps these distances to the right and bottom edges.
constexpr int BrowserFrameLeft = 7;
constexpr int BrowserFrameTop = 62;
constexpr int BrowserFrameRightGap = DesignedClientWidth - (7 + 750);
constexpr int BrowserFrameBottomGap = DesignedClientHeight - (62 + 455);
// The progress bar keeps its distance to the bottom edge.
constexpr int ProgressLeft = 7;
constexpr int ProgressBottomGap = DesignedClientHeight - 519;
constexpr int LogoWidth = 64;
constexpr int LogoHeight = 60;
// The media panel's distances to the browser area's edges, so that at the
// window's designed size it is 715 x 437 at 8, 6.
constexpr int MediaPanelLeft = 8;
constexpr int MediaPanelTop = 6;
constexpr int MediaPanelRightGap = 25;
constexpr int MediaPanelBottomGap = 4;

GObjectRef<GtkWidget> NewTopLevel()
{
    return GObjectRef<GtkWidget>::Retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
}

}

MainWindow::MainWindow(ViewerPlatform& platform)
    : m_platform(platform)
    , m_window { NewTopLevel() }
    , m_layout(gtk_fixed_new())
    , m_toolbar(GTK_FIXED(m_layout))
    , m_mediaPanel(platform.App(), platform.CreateMediaPlayer(), platform.OutputVolume(), MediaPanelArt())
    , m_web(platform.CreateWeb())
    , m_finder(std::make_unique<FindBar>(*m_web))
    , m_zoom(*m_web)
    , m_navigation(platform.App(), *m_web, m_mediaPanel, m_toolbar, m_progress)
    , m_lockDown(platform.App(), platform.Restrictions(), *m_web)
    , m_exit(platform.App(), *m_web, m_mediaPanel, m_lockDown, m_mediaFolder)
    , m_outerWidth(DesignedClientWidth)
    , m_outerHeight(DesignedClientHeight)
    , m_info(Window())
{
    BuildLayout();
    ConnectSignals();
    // Start-up runs as part of the window's creation. An error in it goes to
    // the standard error report, and the window stays as far as start-up got.
    try {
        Start();
    } catch (const std::exception& error) {
        m_startUpFailed = true;
        App().ReportError(error.what());
    }
    RestoreZoom();
    ApplyPosition();
}

MainWindow::~MainWindow()
{
    // The secondary windows go with this one and report nothing on the way.
    m_info.OnClosed = {};
    m_info.OnProductChosen = {};
    m_info.OnHelpRequested = {};
    m_splash.OnFinished = {};
    // The application outlives this window; its handlers call into it.
    App().SetOnActivate({});
    App().SetOnDeactivate({});
    App().SetOnMessage({});
    App().SetOnEndSignal({});
    // Nothing the window still reports while it goes reaches a piece that went first.
    g_signal_handlers_disconnect_by_data(m_window.Widget.Get(), this);
    m_exit.Destroy();
    // The book search stops its work before the book it reads goes.
    m_bookSearch.reset();
    // The browser goes before its panel, the server before the book it serves.
    m_finder.reset();
    m_web.reset();
    m_server.reset();
}

void MainWindow::BuildLayout()
{
    InstallViewerStyle();
    GtkWindow* window = Window();
    AddStyleClass(m_window.Widget.Get(), "quire-window");
    gtk_window_set_resizable(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
    gtk_container_add(GTK_CONTAINER(window), m_layout);

    m_logo = gtk_image_new();
    auto logo = ViewerPicture(Art::DefaultLogo);
    auto designedLogo = GObjectRef<GdkPixbuf>::Adopt(
        gdk_pixbuf_scale_simple(logo.Get(), LogoWidth, LogoHeight, GDK_INTERP_BILINEAR));
    ShowSharp(GTK_IMAGE(m_logo), designedLogo.Get(), DoubleSizePictureIfScaled(m_logo, Art::DefaultLogo).Get());
    gtk_widget_set_size_request(m_logo, LogoWidth, LogoHeight);
    gtk_fixed_put(GTK_FIXED(m_layout), m_logo, 698, 0);

    BuildBrowserArea();
    gtk_fixed_put(GTK_FIXED(m_layout), m_browserFrame, BrowserFrameLeft, BrowserFrameTop);

    gtk_widget_set_size_request(m_progress.Widget(), 74, 7);
    gtk_fixed_put(GTK_FIXED(m_layout), m_progress.Widget(), ProgressLeft, DesignedClientHeight - ProgressBottomGap);

    gtk_widget_set_size_request(m_layout, DesignedClientWidth, DesignedClientHeight);
    ArrangeAnchoredControls();
    gtk_widget_show_all(m_layout);
}

// The frame holds the page, with the media panel and the find bar laid over
// it; the book search joins them at the first search.
void MainWindow::BuildBrowserArea()
{
    m_browserFrame = gtk_frame_new(nullptr);
    gtk_frame_set_shadow_type(GTK_FRAME(m_browserFrame), GTK_SHADOW_IN);
    AddStyleClass(m_browserFrame, "quire-panel");
    m_browserArea = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(m_browserFrame), m_browserArea);
    gtk_container_add(GTK_CONTAINER(m_browserArea), m_web->Widget());

    GtkWidget* panel = m_mediaPanel.Widget();
    gtk_widget_set_halign(panel, GTK_ALIGN_FILL);
    gtk_widget_set_valign(panel, GTK_ALIGN_FILL);
    gtk_widget_set_margin_start(panel, MediaPanelLeft);
    gtk_widget_set_margin_top(panel, MediaPanelTop);
    gtk_widget_set_margin_end(panel, MediaPanelRightGap);
    gtk_widget_set_margin_bottom(panel, MediaPanelBottomGap);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_browserArea), panel);
    gtk_widget_hide(panel);

    gtk_overlay_add_overlay(GTK_OVERLAY(m_browserArea), m_finder->Widget());
}

// Every signal of the window and the callbacks of its pieces are connected here.
void MainWindow::ConnectSignals()
{
    m_toolbar.OnHome = [this] { OnHomeClicked(); };
    m_toolbar.OnBack = [this] { OnBackClicked(); };
    m_toolbar.OnForward = [this] { OnForwardClicked(); };
    m_toolbar.OnRefresh = [this] { OnRefreshClicked(); };
    m_toolbar.OnStop = [this] { OnStopReleased(); };
    m_toolbar.OnPrint = [this] { OnPrintClicked(); };
    m_toolbar.OnAbout = [this] { OnAboutClicked(); };
    m_toolbar.OnQuit = [this] { OnQuitClicked(); };
    m_navigation.OnMediaLink = [this](const std::string& link, MediaKind kind) { OpenMediaEntry(link, kind); };
    m_lockDown.OnActivated = [this] { MakeServerActive(); };
    m_lockDown.OnInfoRequested = [this] { ShowInfoWindow(); };
    m_finder->OnClosed = [this] { gtk_widget_grab_focus(m_web->Widget()); };
    m_finder->OnSearchWholeBook = [this](const std::string& words) { SearchWholeBook(words); };
    m_navigation.OnPageComplete = [this] { OnPageComplete(); };

    GtkWidget* window = m_window.Widget.Get();
    ConnectSignal<&MainWindow::OnShow>(window, "show", this);
    ConnectSignal<&MainWindow::OnKeyPress>(window, "key-press-event", this);
    ConnectSignalAfter<&MainWindow::OnSizeAllocate>(window, "size-allocate", this);
    ConnectSignal<&MainWindow::OnConfigure>(window, "configure-event", this);
    ConnectSignal<&MainWindow::OnDelete>(window, "delete-event", this);
    ConnectSignal<&MainWindow::OnActiveChanged>(window, "notify::is-active", this);
    ConnectSignal<&MainWindow::OnPageScroll>(m_web->Widget(), "scroll-event", this);
    // The toolbar's buttons, its keys and the mouse's side buttons run the same actions.
    gtk_widget_insert_action_group(window, Toolbar::ActionPrefix, m_toolbar.Actions());
    ConnectSideButtons();
    ConnectSecondaryWindows();
}

void MainWindow::ConnectSecondaryWindows()
{
    m_info.OnClosed = [this] { OnInfoWindowClosed(); };
    m_info.OnProductChosen = [this] { Show(); };
    m_info.OnHelpRequested = [this] { OpenHelp(); };
    m_splash.OnFinished = [this] { OnSplashFinished(); };
}

// On the way out the window stays as the way out left it: showing it again
// would map it after its close box, or run its first showing while the
// windows are being destroyed.
void MainWindow::OnInfoWindowClosed()
{
    if (App().IsQuitting())
        return;
    Show();
    SetEnabled(true);
}

// The splash kept the window disabled; the start page opens now.
void MainWindow::OnSplashFinished()
{
    SetEnabled(true);
    OnHomeClicked();
}

// The mouse's side buttons, anywhere in the window, are seen before the
// page or a toolbar button gets the press.
void MainWindow::ConnectSideButtons()
{
    m_sideButtons = GObjectRef<GtkGesture>::Adopt(gtk_gesture_multi_press_new(m_window.Widget.Get()));
    GtkGestureSingle* gesture = GTK_GESTURE_SINGLE(m_sideButtons.Get());
    gtk_gesture_single_set_button(gesture, 0);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(gesture), GTK_PHASE_CAPTURE);
    ConnectSignal<&MainWindow::OnSideButtonBegin>(gesture, "begin", this);
    ConnectSignal<&MainWindow::OnSideButtonPressed>(gesture, "pressed", this);
}

// Any other button is left alone from its first event on.
void MainWindow::OnSideButtonBegin(GtkGesture* gesture, GdkEventSequence*)
{
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button != MouseBackButton && button != MouseForwardButton)
        gtk_gesture_set_state(gesture, GTK_EVENT_SEQUENCE_DENIED);
}

void MainWindow::OnSideButtonPressed(GtkGestureMultiPress* gesture, int, double, double)
{
    guint button = gtk_gesture_single_get_current_button(GTK_GESTURE_SINGLE(gesture));
    if (button != MouseBackButton && button != MouseForwardButton)
        return;
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    // Claimed even while the action is off, so the page's engine never steps
    // through its history on its own while Back or Forward is disabled.
    ActivateToolbarAction(button == MouseBackButton ? ToolbarAction::Back : ToolbarAction::Forward);
}

void MainWindow::InstallApplicationHandlers()
{
    App().SetOnDeactivate([this] { m_lockDown.OnAppDeactivated(); });
    App().SetOnActivate([this] { m_lockDown.OnAppActivated(); });
    App().SetOnMessage([this](GdkEvent* event, bool& handled) { m_lockDown.OnAppEvent(event, handled); });
    // Ended by a signal, the viewer leaves the way Quit does, so the reader's
    // browser settings and the temporary media files do not outlive it.
    App().SetOnEndSignal([this] { OnQuitClicked(); });
}

// Start-up's steps in their order; the application-wide handlers come first,
// so they are in place even when a later step fails.
void MainWindow::Start()
{
    InstallApplicationHandlers();
    m_firstHomePending = true;
    m_mediaPanel.Reset();
    // Reading the book: the window of the file from the scan start, the key
    // from the trailer, the sections, the options and the file table. The
    // page server keeps its own request area.
    m_workBuffer.assign(WindowSize, 0);
    m_book = std::make_unique<Book>(OpenBook(App().BookFile(), m_workBuffer));
    const OptionsBlock& options = m_book->Options;

    m_keysBeforeControls = true;
    m_placement.Left = 0;
    m_placement.Top = 0;
    ApplyPlacement(PlaceWindow(options, m_platform.VirtualScreen().VirtualScreenSize()));
    std::string title = Windows1252ToUtf8(options.WindowTitle());
    gtk_window_set_title(Window(), title.c_str());
    App().SetTitle(title);
    PlaceLogo();
    m_escapeQuits = options.EscapeFlag() == "yes";
    if (options.PrintFlag() == "no")
        m_toolbar.ForbidPrinting();

    m_server = std::make_unique<PageServer>(*m_book);
    m_exit.SetServer(m_server.get());
    // A request the book could no longer answer goes where every uncaught error goes.
    m_server->OnAnswerFailed = [this](const std::string& text) { App().ReportError(text); };
    // The answers' memory goes back to the system once much of it is freed.
    m_server->OnMemoryFreed = ReturnFreedMemory;
    bool listening = m_server->StartOnRandomPort(m_random, [this](const std::string& messageTitle, const std::string& text) {
        App().ShowMessage(Window(), messageTitle, text);
    });
    if (listening)
        m_serverPort = m_server->Port();
    else
        App().Quit();

    m_web->Navigate("about:blank");
    m_firstShowPending = true;
}

void MainWindow::RestoreZoom()
{
    if (m_book)
        m_zoom.Restore(m_platform.StateFolder(), m_book->Options.WindowTitle(), static_cast<int64_t>(m_book->FileSize));
}

void MainWindow::ApplyPlacement(const WindowPlacement& placement)
{
    m_placement = placement;
    m_outerWidth = placement.Width;
    m_outerHeight = placement.Height;
    m_frameAdjusted = false;
    gtk_widget_set_size_request(m_layout, placement.Width, placement.Height);
    gtk_window_resize(Window(), placement.Width, placement.Height);
    ArrangeAnchoredControls();
}

// The place goes to the window once start-up is over, as far as it got: an
// explicit position would override the toolkit's centring.
void MainWindow::ApplyPosition()
{
    if (m_placement.DesktopCentred)
        gtk_window_set_position(Window(), GTK_WIN_POS_CENTER);
    else
        gtk_window_move(Window(), m_placement.Left, m_placement.Top);
}

// The browser frame follows all four edges, the progress bar the left and bottom ones.
void MainWindow::ArrangeAnchoredControls()
{
    int clientWidth = 0;
    int clientHeight = 0;
    gtk_widget_get_size_request(m_layout, &clientWidth, &clientHeight);
    gtk_widget_set_size_request(m_browserFrame, std::max(clientWidth - BrowserFrameLeft - BrowserFrameRightGap, 1),
        std::max(clientHeight - BrowserFrameTop - BrowserFrameBottomGap, 1));
    gtk_fixed_move(GTK_FIXED(m_layout), m_progress.Widget(), ProgressLeft, clientHeight - ProgressBottomGap);
}

// Top right, 5 pixels in from the window's outer width. Moving a child
// queues a new layout, so it is moved only when its place changes.
void MainWindow::PlaceLogo()
{
    int logoWidth = 0;
    int logoHeight = 0;
    gtk_widget_get_size_request(m_logo, &logoWidth, &logoHeight);
    int left = m_outerWidth - logoWidth - 5;
    if (left == m_logoLeft && m_logoTop == 0)
        return;
    m_logoLeft = left;
    m_logoTop = 0;
    gtk_fixed_move(GTK_FIXED(m_layout), m_logo, m_logoLeft, m_logoTop);
}

// The window manager's frame is outside the client area; the book's size is
// the outer size, so the client shrinks by the frame once it is known.
gboolean MainWindow::OnConfigure(GtkWidget* widget, GdkEventConfigure*)
{
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window || m_frameAdjusted || m_outerWidth == 0)
        return FALSE;
    GdkRectangle frame {};
    gdk_window_get_frame_extents(window, &frame);
    int frameWidth = frame.width - gdk_window_get_width(window);
    int frameHeight = frame.height - gdk_window_get_height(window);
    if (frameWidth <= 0 && frameHeight <= 0)
        return FALSE;
    m_frameAdjusted = true;
    int clientWidth = m_outerWidth - std::max(frameWidth, 0);
    int clientHeight = m_outerHeight - std::max(frameHeight, 0);
    gtk_widget_set_size_request(m_layout, clientWidth, clientHeight);
    gtk_window_resize(Window(), clientWidth, clientHeight);
    ArrangeAnchoredControls();
    return FALSE;
}

// Each time the window is laid out, before it is drawn: moving a child from
// the draw handler would queue a new layout in the middle of drawing.
void MainWindow::OnSizeAllocate(GtkWidget*, GdkRectangle*)
{
    FollowWindowSize();
}

void MainWindow::FollowWindowSize()
{
    PlaceLogo();
    int width = 0;
    int height = 0;
    gtk_widget_get_size_request(m_progress.Widget(), &width, &height);
    if (width != 76 || height != 6)
        gtk_widget_set_size_request(m_progress.Widget(), 76, 6);
}

void MainWindow::OnActiveChanged(GObject*, GParamSpec*)
{
    if (gtk_window_is_active(Window()))
        MakeServerActive();
}

gboolean MainWindow::OnDelete(GtkWidget* window, GdkEvent*)
{
    m_exit.Close();
    gtk_widget_hide(window);
    App().Quit();
    return TRUE;
}

void MainWindow::OnShow(GtkWidget*)
{
    OnFirstShow();
}

// The first showing dresses the window with the book's logo and icon, loads
// the splash picture and opens the book: at once, or when the splash closes.
void MainWindow::OnFirstShow()
{
    // Once the program is ending nothing is dressed or opened any more.
    if (!m_firstShowPending || App().IsQuitting())
        return;
    m_firstShowPending = false;
    const OptionsBlock& options = m_book->Options;
    ShowBookLogo();

    if (auto icon = ReadPictureEntry(*m_book, options.IconEntry(), m_workBuffer))
        App().SetIcon(LoadIconPicture(*icon).Get());

    std::string splashEntry = options.SplashEntry();
    if (auto splash = ReadPictureEntry(*m_book, splashEntry, m_workBuffer)) {
        if (NamesJpeg(splashEntry))
            m_splash.SetPicture(DecodeJpeg(*splash).Get());
    }

    if (splashEntry == "Default") {
        OnHomeClicked();
        return;
    }
    m_splash.Start();
    SetEnabled(false);
}

// The book's logo in place of the viewer's, at the logo's size.
void MainWindow::ShowBookLogo()
{
    std::string logoEntry = m_book->Options.LogoEntry();
    if (auto logo = ReadPictureEntry(*m_book, logoEntry, m_workBuffer)) {
        if (NamesJpegLogo(logoEntry))
            gtk_image_set_from_pixbuf(GTK_IMAGE(m_logo), DecodeJpeg(*logo).Get());
    }
    if (GdkPixbuf* picture = gtk_image_get_pixbuf(GTK_IMAGE(m_logo))) {
        auto scaled = GObjectRef<GdkPixbuf>::Adopt(
            gdk_pixbuf_scale_simple(picture, LogoWidth, LogoHeight, GDK_INTERP_BILINEAR));
        gtk_image_set_from_pixbuf(GTK_IMAGE(m_logo), scaled.Get());
    }
    gtk_widget_set_size_request(m_logo, LogoWidth, LogoHeight);
}

void MainWindow::MakeServerActive()
{
    if (m_server)
        m_server->SetActive(true);
}

void MainWindow::ShowInfoWindow()
{
    m_info.ShowAboutLines();
    if (m_book) {
        uint64_t totalSize = 0;
        for (int64_t size : m_book->Sizes)
            totalSize += static_cast<uint64_t>(std::max<int64_t>(size, 0));
        m_info.ShowBook(Windows1252ToUtf8(m_book->Options.WindowTitle()), m_book->EntryCount(), totalSize);
    }
    m_info.ShowOverParent();
}

void MainWindow::OpenHelp()
{
    quire::OpenHelp(App(), m_platform.DesktopOpen(), m_mediaFolder.Path());
}

void MainWindow::OpenMediaEntry(const std::string& link, MediaKind kind)
{
    if (m_book)
        m_mediaPanel.OpenEntry(*m_book, link, kind);
}

}
