#include "TForm1.h"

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
// Panel5 keeps these distances to the right and bottom edges.
constexpr int Panel5Left = 7;
constexpr int Panel5Top = 62;
constexpr int Panel5RightGap = DesignedClientWidth - (7 + 750);
constexpr int Panel5BottomGap = DesignedClientHeight - (62 + 455);
// The progress bar keeps its distance to the bottom edge.
constexpr int ProgressLeft = 7;
constexpr int ProgressBottomGap = DesignedClientHeight - 519;
constexpr int LogoWidth = 64;
constexpr int LogoHeight = 60;

}

TForm1::TForm1(ViewerPlatform& platform)
    : home1(Layout, 2, 0, ViewerPicture(Art::HomeButton))
    , back1(Layout, 68, 0, ViewerPicture(Art::BackButton))
    , forward1(Layout, 134, 0, ViewerPicture(Art::ForwardButton))
    , stop1(Layout, 200, 0, ViewerPicture(Art::StopButton))
    , refresh1(Layout, 266, 0, ViewerPicture(Art::RefreshButton))
    , print1(Layout, 332, 0, ViewerPicture(Art::PrintButton))
    , about1(Layout, 464, 0, ViewerPicture(Art::AboutButton))
    , quit1(Layout, 530, 1, ViewerPicture(Art::QuitButton))
    , ButtonUP(900, true)
    , m_platform(platform)
    , m_outerWidth(DesignedClientWidth)
    , m_outerHeight(DesignedClientHeight)
{
    BuildLayout();
    ConnectHandlers();
    // Start-up runs as part of the window's creation. An error in it is shown
    // the way the form library shows any creation error, and the window
    // stays as far as start-up got.
    try {
        FormCreate();
    } catch (const std::exception& error) {
        App().ReportError(error.what());
    } catch (const Glib::Error& error) {
        App().ReportError(error.what());
    }
    ApplyPosition();
}

TForm1::~TForm1()
{
    // The application outlives this window; its handlers call into it.
    App().SetOnActivate({});
    App().SetOnDeactivate({});
    App().SetOnMessage({});
    App().SetOnEndSignal({});
    FormDestroy();
    // The browser goes before its panel, the server before the book it serves.
    Web.reset();
    Server.reset();
}

void TForm1::SetSecondaryWindows(TForm2& infoWindow, TForm5& splashWindow)
{
    Form2 = &infoWindow;
    Form5 = &splashWindow;
}

void TForm1::BuildLayout()
{
    InstallViewerStyle();
    get_style_context()->add_class("quire-form");
    set_resizable(false);
    set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
    add(Layout);

    for (ImageButton* button : { &home1, &back1, &forward1, &stop1, &refresh1 })
        button->SetEnabled(false);

    TheLogo.set(ViewerPicture(Art::DefaultLogo)->scale_simple(LogoWidth, LogoHeight, Gdk::INTERP_BILINEAR));
    TheLogo.set_size_request(LogoWidth, LogoHeight);
    Layout.put(TheLogo, 698, 0);

    Panel5.set_shadow_type(Gtk::SHADOW_IN);
    Panel5.get_style_context()->add_class("quire-panel");
    Panel5.add(Panel5Area);
    Web = m_platform.CreateWeb();
    Panel5Area.add(Web->Widget());
    BuildMediaPanel();
    Layout.put(Panel5, Panel5Left, Panel5Top);

    BrowseProgress.set_size_request(74, 7);
    Layout.put(BrowseProgress, ProgressLeft, DesignedClientHeight - ProgressBottomGap);

    Layout.set_size_request(DesignedClientWidth, DesignedClientHeight);
    ArrangeAnchoredControls();
    Layout.show_all();
}

// Every signal of the window and its controls is connected here.
void TForm1::ConnectHandlers()
{
    home1.OnClick = [this] { home1Click(); };
    back1.OnClick = [this] { back1Click(); };
    forward1.OnClick = [this] { forward1Click(); };
    refresh1.OnClick = [this] { refresh1Click(); };
    print1.OnClick = [this] { print1Click(); };
    about1.OnClick = [this] { about1Click(); };
    quit1.OnClick = [this] { quit1Click(); };
    for (ImageButton* button : { &home1, &back1, &forward1, &refresh1, &print1, &about1 })
        ConnectPressedLook(*button, 0);
    ConnectPressedLook(quit1, 1);
    // Stop acts on the release of any mouse button, and restores its look itself.
    ConnectPressedLook(stop1, 0);
    stop1.OnMouseUp = [this](unsigned) { stop1MouseUp(); };

    ButtonUP.OnTimer = [this] { ButtonUPTimer(); };

    Web->OnBeforeNavigate2 = [this](const std::string& url, bool& cancel) { WebBeforeNavigate2(url, cancel); };
    Web->OnNavigateError = [this] { WebNavigateError(); };
    Web->OnNewWindow2 = [this](bool& cancel) { WebNewWindow2(cancel); };
    Web->OnProgressChange = [this](int progress, int progressMax) { WebProgressChange(progress, progressMax); };
    Web->OnDocumentComplete = [this] { WebDocumentComplete(); };

    signal_show().connect(sigc::mem_fun(*this, &TForm1::FormShow));
    signal_key_press_event().connect(sigc::mem_fun(*this, &TForm1::OnKeyPress), false);
    signal_draw().connect(sigc::mem_fun(*this, &TForm1::OnDraw), false);
    signal_configure_event().connect(sigc::mem_fun(*this, &TForm1::OnConfigure), false);
    signal_delete_event().connect(sigc::mem_fun(*this, &TForm1::OnDelete), false);
    // A property watcher is a plain GLib callback: an error must not unwind
    // through it, so it goes to the standard error report here.
    property_is_active().signal_changed().connect([this] {
        try {
            if (is_active())
                FormActivate();
        } catch (...) {
            ReportEscapingError();
        }
    });
}

// A press moves the picture one pixel down, the release moves it back; the
// right button never presses it.
void TForm1::ConnectPressedLook(ImageButton& button, int restingTop)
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

void TForm1::FormCreate()
{
    ScanStart = quire::ScanStart;
    App().SetOnDeactivate([this] { AppDeactivate(); });
    App().SetOnActivate([this] { AppActivate(); });
    App().SetOnMessage([this](GdkEvent* event, bool& handled) { AppMessage(event, handled); });
    // Ended by a signal, the viewer leaves the way Quit does, so the reader's
    // browser settings and the temporary media files do not outlive it.
    App().SetOnEndSignal([this] { quit1Click(); });
    FirstHomePending = true;
    ResetMediaState();
    // Reading the book: the window of the file from ScanStart, the key from
    // the trailer, the sections, the options and the file table. The page
    // server keeps its own request area.
    WorkBuffer.assign(WindowSize, 0);
    OpenedBook = std::make_unique<Book>(OpenBook(App().ExeName(), WorkBuffer));
    const OptionsBlock& options = OpenedBook->Options;

    KeyPreview = true;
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
        print1.SetEnabled(false);
        print1.SetHint("Printing disabled");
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

void TForm1::ApplyPlacement(const WindowPlacement& placement)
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
void TForm1::ApplyPosition()
{
    if (m_placement.DesktopCentred)
        set_position(Gtk::WIN_POS_CENTER);
    else
        move(m_placement.Left, m_placement.Top);
}

// Panel5 follows all four edges, the progress bar the left and bottom ones.
void TForm1::ArrangeAnchoredControls()
{
    int clientWidth = 0;
    int clientHeight = 0;
    Layout.get_size_request(clientWidth, clientHeight);
    Panel5.set_size_request(std::max(clientWidth - Panel5Left - Panel5RightGap, 1),
        std::max(clientHeight - Panel5Top - Panel5BottomGap, 1));
    Layout.move(BrowseProgress, ProgressLeft, clientHeight - ProgressBottomGap);
}

// Top right, 5 pixels in from the window's outer width. Moving a child
// queues a new layout, so the paint handler moves it only when it changes.
void TForm1::PlaceLogo()
{
    int logoWidth = 0;
    int logoHeight = 0;
    TheLogo.get_size_request(logoWidth, logoHeight);
    int left = m_outerWidth - logoWidth - 5;
    if (left == m_logoLeft && m_logoTop == 0)
        return;
    m_logoLeft = left;
    m_logoTop = 0;
    Layout.move(TheLogo, m_logoLeft, m_logoTop);
}

// The window manager's frame is outside the client area; the book's size is
// the outer size, so the client shrinks by the frame once it is known.
bool TForm1::OnConfigure(GdkEventConfigure*)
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

bool TForm1::OnKeyPress(GdkEventKey* event)
{
    if (!Enabled())
        return true;
    if (!KeyPreview && gtk_window_propagate_key_event(gobj(), event))
        return true;
    FormKeyDown(event->keyval);
    return false;
}

void TForm1::FormKeyDown(guint keyValue)
{
    if (EscapeQuits == "yes" && keyValue == GDK_KEY_Escape)
        App().Terminate();
}

bool TForm1::OnDraw(const Cairo::RefPtr<Cairo::Context>&)
{
    FormPaint();
    return false;
}

void TForm1::FormPaint()
{
    PlaceLogo();
    int width = 0;
    int height = 0;
    BrowseProgress.get_size_request(width, height);
    if (width != 76 || height != 6)
        BrowseProgress.set_size_request(76, 6);
}

void TForm1::FormActivate()
{
    MakeServerActive();
}

bool TForm1::OnDelete(GdkEventAny*)
{
    FormClose();
    hide();
    App().Terminate();
    return true;
}

void TForm1::MakeServerActive()
{
    if (Server)
        Server->SetActive(true);
}

}
