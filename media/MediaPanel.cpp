// The panel at work: opening an entry straight from the book, playing it,
// and what each control does. Queued events run at the points marked, where
// a hide or a navigation may end the work.

#include "MediaPanel.h"

#include "BookUrl.h"
#include "MediaEntryStream.h"
#include "SizedContainer.h"

#include <algorithm>
#include <cmath>

namespace quire {

namespace {

constexpr int32_t JumpMilliseconds = 5000;
// The volume bar's designed width, for a bar not yet laid out.
constexpr int VolumeBarDesignWidth = 60;
constexpr int VolumeMax = 65535;
// The enlarged picture loses this much of its height.
constexpr int BottomTrim = 5;

}

void MediaPanel::RunPendingEvents()
{
    m_app.RunPendingEvents();
}

void MediaPanel::OpenEntry(const Book& book, const std::string& link, MediaKind kind)
{
    m_volumeBar.SetMax(VolumeMax);
    m_volumeBar.SetPosition(m_volume.Get() & 0xFFFFu);
    std::string path = EntryPathOfBookUrl(link);
    SetPositionBarValue(0);

    SetVideoDisplaySize(VideoAreaWidth() / 2, VideoAreaHeight() / 3);
    CentreVideoDisplay();
    gtk_widget_show(m_videoDisplay);
    gtk_label_set_text(VideoDisplayCaption(), MediaLoadingText);
    RunPendingEvents();
    // Hidden meanwhile (a navigation, a toolbar button): the load is over.
    if (!IsShown())
        return;

    int index = FindEntry(book, path);
    if (index < 0) {
        ShowNotFound();
        return;
    }
    auto stream = std::make_unique<MediaEntryStream>(book, static_cast<size_t>(index));
    RunPendingEvents();
    if (!IsShown())
        return;
    gtk_widget_hide(m_videoDisplay);
    PlayEntry(std::move(stream), kind);
}

void MediaPanel::PlayEntry(std::unique_ptr<MediaStream> stream, MediaKind kind)
{
    try {
        m_player->SetVideoArea(GTK_CONTAINER(m_videoDisplayContent));
        m_player->Open(std::move(stream));
        m_player->Rewind();
        // A picture taller than the black area is shown at a size that fits.
        PictureRect natural = m_player->GetPictureRect();
        PictureRect opening = OpeningPictureRect(natural, VideoAreaHeight());
        if (opening != natural)
            m_player->SetPictureRect(opening);
        FitVideoDisplayToPicture();
        gtk_widget_show(m_videoDisplay);
        m_fullWindowVideo = false;
        RunPendingEvents();
        if (!m_player->IsOpen()) {
            gtk_widget_hide(m_panel.Get());
            return;
        }
        m_player->Play();
        if (kind.IsVideo()) {
            gtk_widget_show(m_sizeToggle.Widget());
        } else {
            gtk_widget_hide(m_videoDisplay);
            gtk_widget_hide(m_sizeToggle.Widget());
        }
        gtk_widget_show(m_hideButton.Widget());
        gtk_label_set_text(VideoDisplayCaption(), "");
        // The bar still has the previous maximum here and keeps the position within it.
        SetPositionBarValue(m_player->Position());
        SetPlayerControlsEnabled(true);
        gtk_range_set_range(GTK_RANGE(m_positionBar), 0, std::max(m_player->Length(), 0));
        m_positionTimer.SetEnabled(true);
    } catch (const MediaPlayerError& error) {
        ShowFailure(error.Missing());
    } catch (const std::exception&) {
        ShowFailure({});
    }
}

// A stream whose length its header did not give learns it while it plays:
// the bar then reaches the whole length.
void MediaPanel::OnLengthChanged()
{
    if (!m_player->IsOpen() || !gtk_widget_get_sensitive(m_positionBar))
        return;
    m_barFollowsPlayer = true;
    gtk_range_set_range(GTK_RANGE(m_positionBar), 0, std::max(m_player->Length(), 0));
    m_barFollowsPlayer = false;
}

void MediaPanel::ShowNotFound()
{
    gtk_widget_show(m_hideButton.Widget());
    SetVideoDisplaySize(VideoAreaWidth() / 2, VideoAreaHeight() / 3);
    CentreVideoDisplay();
    gtk_widget_show(m_videoDisplay);
    gtk_label_set_text(VideoDisplayCaption(), MediaNotFoundText);
    SetPlayerControlsEnabled(false);
}

// The failure text is shown over the black area, where it can be read; a
// plugin the machine lacks is named below it.
void MediaPanel::ShowFailure(const std::string& missing)
{
    std::string text = MediaFailedText;
    if (!missing.empty())
        text += "\n(missing: " + missing + ")";
    gtk_label_set_text(PanelCaption(), text.c_str());
    gtk_widget_show(m_panelCaption);
}

void MediaPanel::SetPlayerControlsEnabled(bool enabled)
{
    m_playButton.SetEnabled(enabled);
    m_pauseButton.SetEnabled(enabled);
    m_stopButton.SetEnabled(enabled);
    gtk_widget_set_sensitive(m_positionBar, enabled);
}

void MediaPanel::FitVideoDisplayToPicture()
{
    PictureSize size = PictureAreaSize(m_player->GetPictureRect());
    SetVideoDisplaySize(size.Width, size.Height);
    CentreVideoDisplay();
    gtk_widget_queue_draw(m_videoDisplay);
}

void MediaPanel::SetVideoDisplaySize(int width, int height)
{
    m_displayWidth = width;
    m_displayHeight = height;
    SetSizedContainerSize(m_videoDisplay, std::max(width, 0), std::max(height, 0));
}

void MediaPanel::CentreVideoDisplay()
{
    m_displayLeft = (VideoAreaWidth() - m_displayWidth) / 2;
    m_displayTop = (VideoAreaHeight() - m_displayHeight) / 2;
    gtk_fixed_move(GTK_FIXED(m_videoLayout), m_videoDisplay, m_displayLeft, m_displayTop);
}

void MediaPanel::CloseDevice()
{
    if (!m_player->IsOpen())
        return;
    m_player->Stop();
    m_player->Close();
}

void MediaPanel::HidePanel()
{
    m_positionTimer.SetEnabled(false);
    CloseDevice();
    m_playButton.SetEnabled(false);
    m_pauseButton.SetEnabled(false);
    m_stopButton.SetEnabled(false);
    SetPositionBarValue(0);
    gtk_widget_set_sensitive(m_positionBar, FALSE);
    RunPendingEvents();
    gtk_label_set_text(VideoDisplayCaption(), "");
    gtk_widget_hide(m_hideButton.Widget());
    gtk_widget_hide(m_sizeToggle.Widget());
    gtk_widget_hide(m_videoDisplay);
    // Shown over the black area, a failure text must not greet the next file.
    gtk_label_set_text(PanelCaption(), "");
    gtk_widget_hide(m_panelCaption);
    gtk_widget_hide(m_panel.Get());
}

void MediaPanel::OnPlayClicked()
{
    if (m_player->IsOpen())
        m_player->Play();
}

void MediaPanel::OnPauseClicked()
{
    if (m_player->IsOpen())
        m_player->Pause();
}

// Cleared first, the last position keeps the bar's move to 0 from seeking.
void MediaPanel::OnStopClicked()
{
    if (!m_player->IsOpen() || m_player->Position() == 0)
        return;
    m_lastTrackPosition = 0;
    SetPositionBarValue(0);
    if (!m_player->IsOpen())
        return;
    m_player->Stop();
    m_player->Rewind();
}

void MediaPanel::OnJumpBackClicked()
{
    if (!m_player->IsOpen())
        return;
    int64_t target = int64_t { m_player->Position() } - JumpMilliseconds;
    m_player->SetPosition(static_cast<int32_t>(std::max<int64_t>(target, INT32_MIN)));
    SetPositionBarValue(m_player->Position());
    if (m_player->IsOpen())
        m_player->Play();
}

// A jump that reaches the end stays there: playing on from the end would
// start the clip again.
void MediaPanel::OnJumpForwardClicked()
{
    if (!m_player->IsOpen())
        return;
    int64_t target = int64_t { m_player->Position() } + JumpMilliseconds;
    const bool reachesEnd = target >= m_player->Length();
    m_player->SetPosition(static_cast<int32_t>(std::min<int64_t>(target, INT32_MAX)));
    SetPositionBarValue(m_player->Position());
    if (m_player->IsOpen() && !reachesEnd)
        m_player->Play();
}

// The bar follows playback; the keyboard focus stays where the user put it.
void MediaPanel::OnPositionTimer()
{
    if (!m_player->IsOpen())
        return;
    m_barFollowsPlayer = true;
    SetPositionBarValue(m_player->Position());
    m_barFollowsPlayer = false;
}

// The timer moves the bar to where playback already is, which neither
// comparison takes for a seek; a move back always seeks, a move forward
// only when it passes the playback position.
void MediaPanel::OnPositionBarChanged()
{
    if (m_player->IsOpen()) {
        bool open = true;
        if (PositionBarValue() < m_lastTrackPosition)
            open = SeekAndPlay(PositionBarValue());
        if (open && m_player->Position() < PositionBarValue())
            SeekAndPlay(PositionBarValue());
    }
    if (IsShown() && !m_barFollowsPlayer)
        gtk_widget_grab_focus(m_panel.Get());
    m_lastTrackPosition = PositionBarValue();
}

// Queued events run on both sides of the seek; a hide or a navigation
// handled there may close the player, which ends the sequence.
bool MediaPanel::SeekAndPlay(int32_t position)
{
    m_hideButton.SetEnabled(false);
    RunPendingEvents();
    if (!m_player->IsOpen()) {
        m_hideButton.SetEnabled(true);
        return false;
    }
    m_player->SetPosition(position);
    m_player->Play();
    m_hideButton.SetEnabled(true);
    RunPendingEvents();
    return m_player->IsOpen();
}

// During a drag the sound follows each step; the value is remembered once
// the button is let go.
void MediaPanel::SetVolume(uint32_t value, bool save)
{
    m_volume.Set(value);
    if (save)
        m_volume.Save();
}

void MediaPanel::SetVolumeFromPointer(double x)
{
    const int width = VolumeBarWidth();
    uint32_t level = static_cast<uint32_t>(VolumeMax / width) * static_cast<uint32_t>(std::max(0.0, std::trunc(x)));
    level = std::min<uint32_t>(level, VolumeMax);
    SetVolume(level | (level << 16), false);
    m_volumeBar.SetPosition(level);
    gtk_widget_show(m_muteButton.Widget());
    gtk_widget_hide(m_unmuteButton.Widget());
}

int MediaPanel::VolumeBarWidth() const
{
    const int allocated = gtk_widget_get_allocated_width(m_volumeBar.Widget());
    return allocated > 1 ? allocated : VolumeBarDesignWidth;
}

void MediaPanel::OnVolumePressed(double x)
{
    SetVolumeFromPointer(x);
}

void MediaPanel::OnVolumeMoved(double x, bool held)
{
    if (!held)
        return;
    const int width = VolumeBarWidth();
    if (x > width)
        x = width;
    if (x < 1)
        x = 0;
    SetVolumeFromPointer(x);
}

void MediaPanel::OnVolumeReleased()
{
    m_volume.Save();
}

void MediaPanel::OnMutePressed()
{
    m_savedVolume = m_volume.Get();
    SetVolume(0, true);
    m_volumeBar.SetPosition(0);
    gtk_widget_show(m_unmuteButton.Widget());
    gtk_widget_hide(m_muteButton.Widget());
}

void MediaPanel::OnUnmutePressed()
{
    SetVolume(m_savedVolume, true);
    m_volumeBar.SetPosition(m_savedVolume & 0xFFFFu);
    gtk_widget_show(m_muteButton.Widget());
    gtk_widget_hide(m_unmuteButton.Widget());
}

void MediaPanel::OnSizeToggleClicked()
{
    if (!m_player->IsOpen())
        return;
    if (!m_fullWindowVideo) {
        Enlarge();
        m_fullWindowVideo = true;
    } else {
        m_player->SetPictureRect({ 0, 0, 0, 0 });
        FitVideoDisplayToPicture();
        m_fullWindowVideo = false;
    }
    m_player->Play();
}

void MediaPanel::Enlarge()
{
    // A picture without height has no proportions to keep: it stays as it is.
    if (m_displayHeight <= 0)
        return;
    PictureSize size = EnlargedPictureSize(m_displayWidth, m_displayHeight, VideoAreaWidth(), VideoAreaHeight());
    m_player->SetPictureRect({ 0, 0, size.Width, size.Height - BottomTrim });
    FitVideoDisplayToPicture();
}

}
