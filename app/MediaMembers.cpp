#include "MainWindow.h"

// The main window's media members, which the toolbar, the navigation control
// and the ways out call: each hands over to the media panel.

namespace quire {

namespace {

// The panel's distances to the browser area's edges, so that at the
// window's designed size it is 715 x 437 at 8, 6.
constexpr int MediaPanelLeft = 8;
constexpr int MediaPanelTop = 6;
constexpr int MediaPanelRightGap = 25;
constexpr int MediaPanelBottomGap = 4;

}

void MainWindow::BuildMediaPanel()
{
    MediaPanel.set_halign(Gtk::ALIGN_FILL);
    MediaPanel.set_valign(Gtk::ALIGN_FILL);
    MediaPanel.set_margin_start(MediaPanelLeft);
    MediaPanel.set_margin_top(MediaPanelTop);
    MediaPanel.set_margin_end(MediaPanelRightGap);
    MediaPanel.set_margin_bottom(MediaPanelBottomGap);
    BrowserArea.add_overlay(MediaPanel);
    MediaPanel.hide();
}

void MainWindow::ResetMediaState()
{
    MediaPanel.Reset();
}

void MainWindow::OpenMediaEntry(const std::string& link, int kind)
{
    if (OpenedBook)
        MediaPanel.OpenEntry(*OpenedBook, WorkBuffer, link, kind);
}

void MainWindow::HideMediaPanel()
{
    MediaPanel.HidePanel();
}

int MainWindow::MediaDeviceID() const
{
    return MediaPanel.DeviceID();
}

void MainWindow::CloseMediaDevice()
{
    MediaPanel.CloseDevice();
}

void MainWindow::DeleteMediaTempFile()
{
    MediaPanel.DeleteTempFile();
}

}
