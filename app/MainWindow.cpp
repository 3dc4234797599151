#include "MainWindow.h"

#include "ArchiveFormat.h"
#include "BookError.h"
#include "CodePage.h"
#include "ViewerArt.h"
#include "ViewerStyle.h"

#include <gdk/gdkkeysyms.h>

namespace quire {

namespace {

// The window as designed; start-up gives it the book's size.
constexpr int DesignedClientWidth = 761;
constexpr int DesignedClientHeight = 531;
// BrowserFrame keeps these distances to the right and bottom edges.
constexpr int BrowserFrameLeft = 7;
constexpr int BrowserFrameTop = 62;
constexpr int BrowserFrameRightGap = DesignedClientWidth - (7 + 750);
constexpr int BrowserFrameBottomGap = DesignedClientHeight - (62 + 455);
// The progress bar keeps its distance to the bottom edge.
constexpr int ProgressLeft = 7;
constexpr int ProgressBottomGap = DesignedClientHeight - 519;
constexpr int LogoWidth = 64;
constexpr int LogoHeight = 60;

}

MainWindow::MainWindow(ViewerPlatform& platform)
    : HomeButton(Layout, 2, 0, ViewerPicture(Art::HomeButton))
    , BackButton(Layout, 68, 0, ViewerPicture(Art::BackButton))
    , ForwardButton(Layout, 134, 0, ViewerPicture(Art::ForwardButton))
    , StopButton(Layout, 200, 0, ViewerPicture(Art::StopButton))
    , RefreshButton(Layout, 266, 0, ViewerPicture(Art::RefreshButton))
    , PrintButton(Layout, 332, 0, ViewerPicture(Art::PrintButton))
    , AboutButton(Layout, 464, 0, ViewerPicture(Art::AboutButton))
    , QuitButton(Layout, 530, 1, ViewerPicture(Art::QuitButton))
    , ButtonCoolDown(900, true)
    , m_platform(platform)
    , m_outerWidth(DesignedClientWidth)
    , m_outerHeight(DesignedClientHeight)
{
    BuildLayout();
    ConnectHandlers();
    // Start-up runs as part of the window's creation. An error in it goes to
    // the standard error report, and the window stays as far as start-up got.
    try {
        OnCreate();
    } catch (const std::exception& error) {
        App().ReportError(error.what());
    } catch (const Glib::Error& error) {
        App().ReportError(error.what());
    }
    ApplyPosition();
}

MainWindow::~MainWindow()
{
    // The application outlives this window; its handlers call into it.
    App().SetOnActivate({});
    App().SetOnDeactivate({});
    App().SetOnMessage({});
    App().SetOnEndSignal({});
    OnDestroy();
    // The browser goes before its panel, the server before the book it serves.
    Web.reset();
    Server.reset();
}

void MainWindow::SetSecondaryWindows(InfoWindow& infoWindow, SplashWindow& splashWindow)
{
    Info = &infoWindow;
    Splash = &splashWindow;
}

void MainWindow::BuildLayout()
{
    InstallViewerStyle();
    get_style_context()->add_class("quire-window");
    set_resizable(false);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
    add(Layout);

    for (ImageButton* button : { &HomeButton, &BackButton, &ForwardButton, &StopButton, &RefreshButton })
        button->SetEnabled(false);

    Logo.set(ViewerPicture(Art::DefaultLogo)->scale_simple(LogoWidth, LogoHeight, Gdk::INTERP_BILINEAR));
    Logo.set_size_request(LogoWidth, LogoHeight);
    Layout.put(Logo, 698, 0);

    BrowserFrame.set_shadow_type(Gtk::SHADOW_IN);
    BrowserFrame.get_style_context()->add_class("quire-panel");
    BrowserFrame.add(BrowserArea);
    Web = m_platform.CreateWeb();
    BrowserArea.add(Web->Widget());
    BuildMediaPanel();
    Layout.put(BrowserFrame, BrowserFrameLeft, BrowserFrameTop);

    BrowseProgress.set_size_request(74, 7);
    Layout.put(BrowseProgress, ProgressLeft, DesignedClientHeight - ProgressBottomGap);

    Layout.set_size_request(DesignedClientWidth, DesignedClientHeight);
    ArrangeAnchoredControls();
    Layout.show_all();
}

// Every signal of the window and its controls is connected here.
void MainWindow::ConnectHandlers()
{
    HomeButton.OnClick = [this] { OnHomeClicked(); };
    BackButton.OnClick = [this] { OnBackClicked(); };
    ForwardButton.OnClick = [this] { OnForwardClicked(); };
    RefreshButton.OnClick = [this] { OnRefreshClicked(); };
    PrintButton.OnClick = [this] { OnPrintClicked(); };
    AboutButton.OnClick = [this] { OnAboutClicked(); };
    QuitButton.OnClick = [this] { OnQuitClicked(); };
    for (ImageButton* button : { &HomeButton, &BackButton, &ForwardButton, &RefreshButton, &PrintButton, &AboutButton })
        ConnectPressedLook(*button, 0);
    ConnectPressedLook(QuitButton, 1);
    // Stop acts on the release of any mouse button, and restores its look itself.
    ConnectPressedLook(StopButton, 0);
    StopButton.OnMouseUp = [this](unsigned) { OnStopReleased(); };

    ButtonCoolDown.OnTimer = [this] { OnButtonCoolDown(); };

    Web->OnBeforeNavigate = [this](const std::string& url, bool& cancel) { OnBeforeNavigate(url, cancel); };
    Web->OnNavigateError = [this] { OnNavigateError(); };
    Web->OnNewWindow = [this](bool& cancel) { OnNewWindow(cancel); };
    Web->OnProgressChange = [this](int progress, int progressMax) { OnProgressChange(progress, progressMax); };
    Web->OnDocumentComplete = [this] { OnDocumentComplete(); };

    signal_show().connect(sigc::mem_fun(*this, &MainWindow::OnShow));
    signal_key_press_event().connect(sigc::mem_fun(*this, &MainWindow::OnKeyPressEvent), false);
    signal_draw().connect(sigc::mem_fun(*this, &MainWindow::OnDrawEvent), false);
    signal_configure_event().connect(sigc::mem_fun(*this, &MainWindow::OnConfigureEvent), false);
    signal_delete_event().connect(sigc::mem_fun(*this, &MainWindow::OnDeleteEvent), false);
    // A property watcher is a plain GLib callback: an error must not unwind
    // through it, so it goes to the standard error report here.
    property_is_active().signal_changed().connect([this] {
        try {
            if (is_active())
                OnActivated();
        } catch (...) {
            ReportEscapingError();
        }
    });
}

// A press moves the picture one pixel down, the release moves it back; the
// right button never presses it.
void MainWindow::ConnectPressedLook(ImageButton& button, int restingTop)
{
    button.OnMouseDown = [&button, restingTop](unsigned mouseButton) {
        if (mouseButton != 3 && button.Top() == restingTop)
            button.SetTop(restingTop + 1);
    };
    button.OnMouseUp = [&button, restingTop](unsigned) {
        if (button.Top() == restingTop + 1)
            button.SetTop(restingTop);
    };
}

void MainWindow::OnCreate()
{
    ScanStart = quire::ScanStart;
    App().SetOnDeactivate([this] { OnAppDeactivated(); });
    App().SetOnActivate([this] { OnAppActivated(); });
    App().SetOnMessage([this](GdkEvent* event, bool& handled) { OnAppEvent(event, handled); });
    // Ended by a signal, the viewer leaves the way Quit does, so the reader's
    // browser settings and the temporary media files do not outlive it.
    App().SetOnEndSignal([this] { OnQuitClicked(); });
    FirstHomePending = true;
    ResetMediaState();
    // Reading the book: the window of the file from ScanStart, the key from
    // the trailer, the sections, the options and the file table. The page
    // server keeps its own request area.
    WorkBuffer.assign(WindowSize, 0);
    OpenedBook = std::make_unique<Book>(OpenBook(App().ExeName(), WorkBuffer));
    const OptionsBlock& options = OpenedBook->Options;

    KeysBeforeControls = true;
    m_placement.Left = 0;
    m_placement.Top = 0;
    GoingForward = false;
    ApplyPlacement(PlaceWindow(options, m_platform.VirtualScreen().VirtualScreenSize()));
    std::string title = Windows1252ToUtf8(options.WindowTitle());
    set_title(title);
    App().SetTitle(title);
    PlaceLogo();
    PrintPermission = options.PrintFlag();
    EscapeQuits = options.EscapeFlag();
    if (PrintPermission == "no") {
        PrintButton.SetEnabled(false);
        PrintButton.SetHint("Printing disabled");
    }

    Server = std::make_unique<PageServer>(*OpenedBook);
    // A request the book could no longer answer goes where every uncaught error goes.
    Server->OnAnswerFailed = [this](const std::string& text) { App().ReportError(text); };
    bool listening = Server->StartOnRandomPort(Random, [this](const std::string& text, const std::string& caption) {
        App().ShowMessageBox(text, caption);
    });
    if (listening)
        ServerPort = Server->Port();
    else
        App().Terminate();

    Web->Navigate("about:blank");
    FirstShowPending = true;
}

void MainWindow::ApplyPlacement(const WindowPlacement& placement)
{
    m_placement = placement;
    m_outerWidth = placement.Width;
    m_outerHeight = placement.Height;
    m_frameAdjusted = false;
    Layout.set_size_request(placement.Width, placement.Height);
    resize(placement.Width, placement.Height);
    ArrangeAnchoredControls();
}

// The place goes to the window once start-up is over, as far as it got: an
// explicit position would override the toolkit's centring.
void MainWindow::ApplyPosition()
{
    if (m_placement.DesktopCentred)
        set_position(Gtk::WIN_POS_CENTER);
    else
        move(m_placement.Left, m_placement.Top);
}

// BrowserFrame follows all four edges, the progress bar the left and bottom ones.
void MainWindow::ArrangeAnchoredControls()
{
    int clientWidth = 0;
    int clientHeight = 0;
    Layout.get_size_request(clientWidth, clientHeight);
    BrowserFrame.set_size_request(std::max(clientWidth - BrowserFrameLeft - BrowserFrameRightGap, 1),
        std::max(clientHeight - BrowserFrameTop - BrowserFrameBottomGap, 1));
    Layout.move(BrowseProgress, ProgressLeft, clientHeight - ProgressBottomGap);
}

// Top right, 5 pixels in from the window's outer width. Moving a child
// queues a new layout, so the paint handler moves it only when it changes.
void MainWindow::PlaceLogo()
{
    int logoWidth = 0;
    int logoHeight = 0;
    Logo.get_size_request(logoWidth, logoHeight);
    int left = m_outerWidth - logoWidth - 5;
    if (left == m_logoLeft && m_logoTop == 0)
        return;
    m_logoLeft = left;
    m_logoTop = 0;
    Layout.move(Logo, m_logoLeft, m_logoTop);
}

// The window manager's frame is outside the client area; the book's size is
// the outer size, so the client shrinks by the frame once it is known.
bool MainWindow::OnConfigureEvent(GdkEventConfigure*)
{
    auto window = get_window();
    if (!window || m_frameAdjusted || m_outerWidth == 0)
        return false;
    Gdk::Rectangle frame;
    window->get_frame_extents(frame);
    int frameWidth = frame.get_width() - window->get_width();
    int frameHeight = frame.get_height() - window->get_height();
    if (frameWidth <= 0 && frameHeight <= 0)
        return false;
    m_frameAdjusted = true;
    int clientWidth = m_outerWidth - std::max(frameWidth, 0);
    int clientHeight = m_outerHeight - std::max(frameHeight, 0);
    Layout.set_size_request(clientWidth, clientHeight);
    resize(clientWidth, clientHeight);
    ArrangeAnchoredControls();
    return false;
}

bool MainWindow::OnKeyPressEvent(GdkEventKey* event)
{
    if (!Enabled())
        return true;
    if (!KeysBeforeControls && gtk_window_propagate_key_event(gobj(), event))
        return true;
    OnKeyDown(event->keyval);
    return false;
}

void MainWindow::OnKeyDown(guint keyValue)
{
    if (EscapeQuits == "yes" && keyValue == GDK_KEY_Escape)
        App().Terminate();
}

bool MainWindow::OnDrawEvent(const Cairo::RefPtr<Cairo::Context>&)
{
    OnPaint();
    return false;
}

void MainWindow::OnPaint()
{
    PlaceLogo();
    int width = 0;
    int height = 0;
    BrowseProgress.get_size_request(width, height);
    if (width != 76 || height != 6)
        BrowseProgress.set_size_request(76, 6);
}

void MainWindow::OnActivated()
{
    MakeServerActive();
}

bool MainWindow::OnDeleteEvent(GdkEventAny*)
{
    OnClose();
    hide();
    App().Terminate();
    return true;
}

void MainWindow::MakeServerActive()
{
    if (Server)
        Server->SetActive(true);
}

}
