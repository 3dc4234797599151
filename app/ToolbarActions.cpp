/*
 * Turns toolbar actions into calls on the browser. Home, Back, Forward and Refresh switch the
 * navigation actions off and start the cool-down that switches them on again, before the browser
 * is told to move. Home also restarts the server, if there is one, and ends the program when that
 * fails.
 */
#include "MainWindow.h"

#include "BookUrl.h"

// What each toolbar button does to the browser, the server and the media panel.

namespace quire {

void MainWindow::CloseMediaPanelIfPlaying()
{
    if (m_mediaPanel.PlayerIsOpen())
        m_mediaPanel.HidePanel();
}

std::string MainWindow::StartUrl() const
{
    // Without a book the start page is empty.
    std::string startPage = m_book ? m_book->Options.StartPage() : std::string();
    return BookUrl(m_serverPort, startPage);
}

void MainWindow::OnHomeClicked()
{
    CloseMediaPanelIfPlaying();
    if (m_server) {
        bool listening = m_server->Restart(m_random, [this](const std::string& messageTitle, const std::string& text) {
            App().ShowMessage(Window(), messageTitle, text);
        });
        if (!listening) {
            App().Quit();
            return;
        }
        // Read again before StartUrl, which builds the address from this port.
        m_serverPort = m_server->Port();
    }
    m_toolbar.DisableNavigationActions();
    std::string url = StartUrl();
    // The first page has the longer cool-down and no earlier load to stop.
    if (m_firstHomePending) {
        m_toolbar.StartFirstPageCoolDown();
        m_firstHomePending = false;
        m_web->Navigate(url);
        return;
    }
    m_web->Stop();
    m_toolbar.StartCoolDown();
    m_web->Navigate(url);
}

void MainWindow::OnBackClicked()
{
    CloseMediaPanelIfPlaying();
    m_toolbar.DisableNavigationActions();
    m_toolbar.StartCoolDown();
    m_web->GoBack();
}

void MainWindow::OnForwardClicked()
{
    CloseMediaPanelIfPlaying();
    // Set before GoForward, so the flag already holds when the navigation begins.
    m_navigation.SetGoingForward(true);
    m_toolbar.DisableNavigationActions();
    m_toolbar.StartCoolDown();
    m_web->GoForward();
}

// Refresh leaves a playing media panel open.
void MainWindow::OnRefreshClicked()
{
    m_toolbar.DisableNavigationActions();
    MakeServerActive();
    m_toolbar.StartCoolDown();
    m_web->Refresh();
}

void MainWindow::OnStopReleased()
{
    CloseMediaPanelIfPlaying();
    m_toolbar.LiftStopButton();
    m_web->Stop();
}

void MainWindow::OnPrintClicked()
{
    m_web->Print(Window());
}

void MainWindow::OnAboutClicked()
{
    ShowInfoWindow();
}

void MainWindow::OnQuitClicked()
{
    m_exit.Quit();
}

}
