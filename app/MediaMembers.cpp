#include "MainWindow.h"

#include "CodePage.h"
#include "RequestParsing.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

// The main window's members of the media panel that the toolbar, the
// navigation control and the ways out call. There is no media player yet:
// a media link gets its entry written to the temporary file of its kind, and
// the panel then says that it cannot be played. Hiding the panel deletes the
// file; so does every way out, which also removes the private folder.

namespace quire {

namespace {

// The temporary file name of each media kind, 1 to 9.
constexpr std::array<const char*, 9> MediaTempNames { "smedia.wav", "smedia.mp3", "smedia.avi", "smedia.mpe",
    "smedia.mpg", "smedia.mpeg", "smedia.asf", "smedia.wmv", "smedia.wma" };

// "http://127.0.0.1:" and the five-digit port.
constexpr size_t ServerAddressLength = 22;

void WriteWholeFile(const std::string& path, const EntryStream& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file)
        throw std::runtime_error("Cannot write the temporary media file " + path);
}

}

void MainWindow::BuildMediaPanel()
{
    MediaPanel.get_style_context()->add_class("quire-media-panel");
    MediaPanel.set_visible_window(true);
    // Within the browser's area: 8 from the left, 6 from the top, and the
    // design's distances to the right and bottom edges.
    MediaPanel.set_margin_start(8);
    MediaPanel.set_margin_top(6);
    MediaPanel.set_margin_end(19);
    MediaPanel.set_margin_bottom(4);
    MediaPanelCaption.set_line_wrap(true);
    MediaPanel.add(MediaPanelCaption);
    MediaPanelCaption.show();
    MediaPanel.set_no_show_all(true);
    BrowserArea.add_overlay(MediaPanel);
    MediaPanel.hide();
}

void MainWindow::ShowMediaCaption(const std::string& text)
{
    MediaPanelCaption.set_text(text);
}

void MainWindow::ResetMediaState()
{
    LastTrackPosition = 0;
}

void MainWindow::OpenMediaEntry(const std::string& link, int kind)
{
    if (!OpenedBook || kind < 1 || kind > static_cast<int>(MediaTempNames.size()))
        return;
    std::string path = link.size() > ServerAddressLength ? link.substr(ServerAddressLength) : std::string();
    path = LowerCaseSingleByte(UnescapePath(path));
    ShowMediaCaption("Please wait...loading multimedia");
    App().ProcessMessages();

    int index = FindEntry(*OpenedBook, path);
    if (index < 0) {
        ShowMediaCaption("Multimedia file not found");
        return;
    }
    EntryStream entry = ReadEntryToStream(*OpenedBook, static_cast<size_t>(index));
    MediaTempPath = MediaFolder.Path() + MediaTempNames[static_cast<size_t>(kind - 1)];
    WriteWholeFile(MediaTempPath, entry);
    entry = EntryStream();
    App().ProcessMessages();
    // The player is not part of this build yet: say so rather than pretend.
    ShowMediaCaption(MediaNotPlayableText);
}

void MainWindow::HideMediaPanel()
{
    CloseMediaDevice();
    if (MediaTempPath.find("smedia") != std::string::npos)
        DeleteMediaTempFile();
    App().ProcessMessages();
    ShowMediaCaption("");
    DeleteMediaTempFile();
    MediaPanel.hide();
}

int MainWindow::MediaDeviceID() const
{
    return 0;
}

void MainWindow::CloseMediaDevice() { }

void MainWindow::DeleteMediaTempFile()
{
    if (!MediaTempPath.empty())
        std::remove(MediaTempPath.c_str());
}

}
