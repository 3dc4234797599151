#include "Toolbar.h"

#include "ViewerArt.h"

namespace quire {

Toolbar::Toolbar(GtkFixed* layout)
    : m_home(layout, 2, 0, ViewerPicture(Art::HomeButton))
    , m_back(layout, 68, 0, ViewerPicture(Art::BackButton))
    , m_forward(layout, 134, 0, ViewerPicture(Art::ForwardButton))
    , m_stop(layout, 200, 0, ViewerPicture(Art::StopButton))
    , m_refresh(layout, 266, 0, ViewerPicture(Art::RefreshButton))
    , m_print(layout, 332, 0, ViewerPicture(Art::PrintButton))
    , m_about(layout, 464, 0, ViewerPicture(Art::AboutButton))
    , m_quit(layout, 530, 1, ViewerPicture(Art::QuitButton))
    , m_coolDown(900, true)
{
    for (ImageButton* button : { &m_home, &m_back, &m_forward, &m_stop, &m_refresh })
        button->SetEnabled(false);
    Describe();
    GiveDoubleSizePictures();
    ConnectSignals();
}

// Every signal of the buttons and the cool-down is connected here; each
// click goes to the callback of the same name, read when it happens.
void Toolbar::ConnectSignals()
{
    m_home.OnClick = [this] { if (OnHome) OnHome(); };
    m_back.OnClick = [this] { if (OnBack) OnBack(); };
    m_forward.OnClick = [this] { if (OnForward) OnForward(); };
    m_refresh.OnClick = [this] { if (OnRefresh) OnRefresh(); };
    m_print.OnClick = [this] { if (OnPrint) OnPrint(); };
    m_about.OnClick = [this] { if (OnAbout) OnAbout(); };
    m_quit.OnClick = [this] { if (OnQuit) OnQuit(); };
    for (ImageButton* button : { &m_home, &m_back, &m_forward, &m_refresh, &m_print, &m_about })
        ConnectPressedLook(*button, 0);
    ConnectPressedLook(m_quit, 1);
    // Stop acts on the release of any mouse button, and restores its look itself.
    ConnectPressedLook(m_stop, 0);
    m_stop.OnMouseUp = [this](unsigned) { if (OnStop) OnStop(); };
    m_coolDown.OnTimer = [this] { OnCoolDown(); };
}

// A press moves the picture one pixel down, the release moves it back; the
// right button never presses it.
void Toolbar::ConnectPressedLook(ImageButton& button, int restingTop)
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

// Names and keys of the buttons, for tool tips and assistive technologies.
// Each picture carries its name as a caption, so only a button with a key
// has a tool tip: About and Quit have none that would pop up over them.
void Toolbar::Describe()
{
    m_home.Describe("Home", "Home (Alt+Home)");
    m_back.Describe("Back", "Back (Alt+Left)");
    m_forward.Describe("Forward", "Forward (Alt+Right)");
    m_stop.Describe("Stop", "Stop (Esc)");
    m_refresh.Describe("Refresh", "Refresh (F5)");
    m_print.Describe("Print", "Print (Ctrl+P)");
    m_about.Describe("About", "");
    m_quit.Describe("Quit", "");
}

void Toolbar::GiveDoubleSizePictures()
{
    m_home.SetDoubleSizePicture([] { return DoubleSizePicture(Art::HomeButton); });
    m_back.SetDoubleSizePicture([] { return DoubleSizePicture(Art::BackButton); });
    m_forward.SetDoubleSizePicture([] { return DoubleSizePicture(Art::ForwardButton); });
    m_stop.SetDoubleSizePicture([] { return DoubleSizePicture(Art::StopButton); });
    m_refresh.SetDoubleSizePicture([] { return DoubleSizePicture(Art::RefreshButton); });
    m_print.SetDoubleSizePicture([] { return DoubleSizePicture(Art::PrintButton); });
    m_about.SetDoubleSizePicture([] { return DoubleSizePicture(Art::AboutButton); });
    m_quit.SetDoubleSizePicture([] { return DoubleSizePicture(Art::QuitButton); });
}

void Toolbar::DisableNavigationButtons()
{
    m_refresh.SetEnabled(false);
    m_home.SetEnabled(false);
    m_back.SetEnabled(false);
    m_forward.SetEnabled(false);
}

void Toolbar::StartCoolDown()
{
    m_coolDown.SetEnabled(true);
}

// The first page of the run: the buttons come back after 3 seconds.
void Toolbar::StartFirstPageCoolDown()
{
    m_coolDown.SetInterval(3000);
    m_coolDown.SetEnabled(true);
}

void Toolbar::OnCoolDown()
{
    m_home.SetEnabled(true);
    m_back.SetEnabled(true);
    m_forward.SetEnabled(true);
    m_stop.SetEnabled(true);
    m_refresh.SetEnabled(true);
    m_coolDown.SetEnabled(false);
    m_coolDown.SetInterval(1000);
}

void Toolbar::LiftStopButton()
{
    if (m_stop.Top() == 1)
        m_stop.SetTop(0);
}

void Toolbar::ForbidPrinting()
{
    m_print.SetEnabled(false);
    m_print.SetHint("Printing disabled");
}

bool Toolbar::OnShortcut(Shortcut action)
{
    switch (action) {
    case Shortcut::Back:
        ClickIfEnabled(m_back, OnBack);
        return true;
    case Shortcut::Forward:
        ClickIfEnabled(m_forward, OnForward);
        return true;
    case Shortcut::Home:
        ClickIfEnabled(m_home, OnHome);
        return true;
    case Shortcut::Refresh:
        ClickIfEnabled(m_refresh, OnRefresh);
        return true;
    case Shortcut::Print:
        ClickIfEnabled(m_print, OnPrint);
        return true;
    default:
        return false;
    }
}

// Seen before the page or a toolbar button gets the press, so the page's
// engine never steps through its history on its own while Back or Forward is disabled.
void Toolbar::OnSideMouseButton(unsigned button)
{
    if (button == MouseBackButton)
        ClickIfEnabled(m_back, OnBack);
    else if (button == MouseForwardButton)
        ClickIfEnabled(m_forward, OnForward);
}

void Toolbar::ClickIfEnabled(ImageButton& button, const std::function<void()>& callback)
{
    if (button.Enabled() && callback)
        callback();
}

}
