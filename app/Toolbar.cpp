#include "TForm1.h"

#include "TForm2.h"

namespace quire {

void TForm1::CloseMediaPanelIfPlaying()
{
    if (MediaDeviceID() != 0)
        ClickToHideimgClick();
}

// The four buttons that start a navigation stay off until ButtonUP's next tick.
void TForm1::DisableNavigationButtons()
{
    refresh1.SetEnabled(false);
    home1.SetEnabled(false);
    back1.SetEnabled(false);
    forward1.SetEnabled(false);
}

std::string TForm1::StartUrl() const
{
    std::string startPage = OpenedBook ? OpenedBook->Options.StartPage() : std::string();
    return "http://127.0.0.1:" + std::to_string(ServerPort) + startPage;
}

void TForm1::home1Click()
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
        ButtonUP.SetInterval(3000);
        ButtonUP.SetEnabled(true);
        FirstHomePending = false;
        Web->Navigate(url);
        return;
    }
    Web->Stop();
    ButtonUP.SetEnabled(true);
    Web->Navigate(url);
}

void TForm1::back1Click()
{
    CloseMediaPanelIfPlaying();
    DisableNavigationButtons();
    ButtonUP.SetEnabled(true);
    Web->GoBack();
}

void TForm1::forward1Click()
{
    CloseMediaPanelIfPlaying();
    GoingForward = true;
    DisableNavigationButtons();
    ButtonUP.SetEnabled(true);
    Web->GoForward();
}

// Refresh leaves a playing media panel open.
void TForm1::refresh1Click()
{
    DisableNavigationButtons();
    MakeServerActive();
    ButtonUP.SetEnabled(true);
    Web->Refresh();
}

void TForm1::stop1MouseUp()
{
    CloseMediaPanelIfPlaying();
    if (stop1.Top() == 1)
        stop1.SetTop(0);
    Web->Stop();
}

void TForm1::print1Click()
{
    Web->Print(*this);
}

void TForm1::about1Click()
{
    ShowInfoWindow();
}

void TForm1::quit1Click()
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

void TForm1::ButtonUPTimer()
{
    home1.SetEnabled(true);
    back1.SetEnabled(true);
    forward1.SetEnabled(true);
    stop1.SetEnabled(true);
    refresh1.SetEnabled(true);
    ButtonUP.SetEnabled(false);
    ButtonUP.SetInterval(1000);
}

}
