#include "MainWindow.h"

#include "InfoWindow.h"

namespace quire {

void MainWindow::CloseMediaPanelIfPlaying()
{
    if (MediaDeviceID() != 0)
        HideMediaPanel();
}

// The four buttons that start a navigation stay off until ButtonCoolDown's next tick.
void MainWindow::DisableNavigationButtons()
{
    RefreshButton.SetEnabled(false);
    HomeButton.SetEnabled(false);
    BackButton.SetEnabled(false);
    ForwardButton.SetEnabled(false);
}

std::string MainWindow::StartUrl() const
{
    std::string startPage = OpenedBook ? OpenedBook->Options.StartPage() : std::string();
    return "http://127.0.0.1:" + std::to_string(ServerPort) + startPage;
}

void MainWindow::OnHomeClicked()
{
    CloseMediaPanelIfPlaying();
    if (Server) {
        if (Server->Active())
            Server->SetActive(false);
        Server->SetActive(true);
    }
    DisableNavigationButtons();
    std::string url = StartUrl();
    if (FirstHomePending) {
        // The first page of the run: the buttons come back after 3 seconds.
        ButtonCoolDown.SetInterval(3000);
        ButtonCoolDown.SetEnabled(true);
        FirstHomePending = false;
        Web->Navigate(url);
        return;
    }
    Web->Stop();
    ButtonCoolDown.SetEnabled(true);
    Web->Navigate(url);
}

void MainWindow::OnBackClicked()
{
    CloseMediaPanelIfPlaying();
    DisableNavigationButtons();
    ButtonCoolDown.SetEnabled(true);
    Web->GoBack();
}

void MainWindow::OnForwardClicked()
{
    CloseMediaPanelIfPlaying();
    GoingForward = true;
    DisableNavigationButtons();
    ButtonCoolDown.SetEnabled(true);
    Web->GoForward();
}

// Refresh leaves a playing media panel open.
void MainWindow::OnRefreshClicked()
{
    DisableNavigationButtons();
    MakeServerActive();
    ButtonCoolDown.SetEnabled(true);
    Web->Refresh();
}

void MainWindow::OnStopReleased()
{
    CloseMediaPanelIfPlaying();
    if (StopButton.Top() == 1)
        StopButton.SetTop(0);
    Web->Stop();
}

void MainWindow::OnPrintClicked()
{
    Web->Print(*this);
}

void MainWindow::OnAboutClicked()
{
    ShowInfoWindow();
}

void MainWindow::OnQuitClicked()
{
    Web->Stop();
    if (Server)
        Server->SetActive(false);
    CloseMediaDevice();
    DeleteMediaTempFile();
    LiftRestrictions();
    App().ProcessMessages();
    App().Terminate();
}

void MainWindow::OnButtonCoolDown()
{
    HomeButton.SetEnabled(true);
    BackButton.SetEnabled(true);
    ForwardButton.SetEnabled(true);
    StopButton.SetEnabled(true);
    RefreshButton.SetEnabled(true);
    ButtonCoolDown.SetEnabled(false);
    ButtonCoolDown.SetInterval(1000);
}

}
