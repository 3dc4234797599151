#pragma once

#include "Application.h"
#include "Book.h"
#include "GObjectRef.h"
#include "ImageButton.h"
#include "MediaKind.h"
#include "MediaPlayer.h"
#include "PictureFit.h"
#include "SignalConnection.h"
#include "Timer.h"
#include "VolumeBar.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quire {

inline constexpr const char* MediaLoadingText = "Please wait...loading multimedia";
inline constexpr const char* MediaNotFoundText = "Multimedia file not found";
inline constexpr const char* MediaFailedText = "Sorry. I cannot play this kind of media file on this computer...";

// The panel's designed size and the black picture area's inside it.
inline constexpr int MediaPanelWidth = 715;
inline constexpr int MediaPanelHeight = 437;
inline constexpr int VideoAreaDesignWidth = 693;
inline constexpr int VideoAreaDesignHeight = 380;

// The pictures of the panel's image buttons.
struct MediaPanelPictures {
    GObjectRef<GdkPixbuf> Play, Pause, Stop, SpeakerOn, SpeakerOff, Hide, SizeToggle, JumpBack, JumpForward;
};

// The media panel laid over the browser: a black picture area above a row of
// controls that drive the media player. It plays a sound or video entry
// straight from the book, the player reading it where it needs, and hides
// again, closing the player.
class MediaPanel {
public:
    MediaPanel(Application&, std::unique_ptr<MediaPlayer>, WaveVolume&, const MediaPanelPictures&);
    ~MediaPanel();
    MediaPanel(const MediaPanel&) = delete;
    MediaPanel& operator=(const MediaPanel&) = delete;

    // The panel's widget, for its owner to place; hidden at start.
    GtkWidget* Widget() const { return m_panel.Get(); }
    bool IsShown() const { return gtk_widget_get_visible(m_panel.Get()); }
    void Show() { gtk_widget_show(m_panel.Get()); }

    // Plays the entry the link names straight from the book, which must stay
    // open while the player is. The caller has shown the panel. A missing
    // entry and media the player refuses or cannot read are shown in the
    // panel; an entry whose place in the book is unreadable throws.
    void OpenEntry(const Book&, const std::string& link, MediaKind kind);
    // Closes the player and hides the panel.
    void HidePanel();
    // Stops and closes the player, if a file is open.
    void CloseDevice();
    bool PlayerIsOpen() const { return m_player->IsOpen(); }
    // Start-up: the position bar and its last position at 0.
    void Reset();

    MediaPlayer& Player() { return *m_player; }

    // What the controls do; the controls' signals call these.
    void OnPlayClicked();
    void OnPauseClicked();
    void OnStopClicked();
    void OnJumpBackClicked();
    void OnJumpForwardClicked();
    void OnPositionTimer();
    void OnPositionBarChanged();
    void OnVolumePressed(double x);
    void OnVolumeMoved(double x, bool held);
    void OnVolumeReleased();
    void OnMutePressed();
    void OnUnmutePressed();
    void OnSizeToggleClicked();
    void OnLengthChanged();

    // The panel's state and parts as the user sees them.
    // The black area's current size, which the picture is fitted to.
    int VideoAreaWidth() const;
    int VideoAreaHeight() const;
    // Where the picture area lies in the black area, and its size.
    int VideoDisplayLeft() const { return m_displayLeft; }
    int VideoDisplayTop() const { return m_displayTop; }
    int VideoDisplayWidth() const { return m_displayWidth; }
    int VideoDisplayHeight() const { return m_displayHeight; }
    int PositionBarValue() const;
    int PositionBarMax() const;
    void SetPositionBarValue(int32_t value);
    // The position bar's value at its last change.
    int32_t LastTrackPosition() const { return m_lastTrackPosition; }
    // The output volume in force when mute was pressed.
    uint32_t SavedVolume() const { return m_savedVolume; }
    // The picture enlarged to the black area rather than at its default size.
    bool FullWindowVideo() const { return m_fullWindowVideo; }
    const Timer& PositionTimer() const { return m_positionTimer; }
    const VolumeBar& Volume() const { return m_volumeBar; }
    VolumeBar& Volume() { return m_volumeBar; }

    ImageButton& PlayButton() { return m_playButton; }
    ImageButton& PauseButton() { return m_pauseButton; }
    ImageButton& StopButton() { return m_stopButton; }
    ImageButton& MuteButton() { return m_muteButton; }
    ImageButton& UnmuteButton() { return m_unmuteButton; }
    ImageButton& HideButton() { return m_hideButton; }
    ImageButton& SizeToggle() { return m_sizeToggle; }
    ImageButton& JumpBackButton() { return m_jumpBackButton; }
    ImageButton& JumpForwardButton() { return m_jumpForwardButton; }
    GtkWidget* VideoArea() const { return m_videoArea; }
    GtkWidget* VideoDisplay() const { return m_videoDisplay; }
    GtkWidget* VideoDisplayContent() const { return m_videoDisplayContent; }
    GtkWidget* ControlsPanel() const { return m_controlsPanel; }
    GtkLabel* PanelCaption() const { return GTK_LABEL(m_panelCaption); }
    GtkLabel* VideoDisplayCaption() const { return GTK_LABEL(m_videoDisplayCaption); }
    GtkLabel* VolumeLabel() const { return GTK_LABEL(m_volumeLabel); }
    GtkWidget* PositionBar() const { return m_positionBar; }

private:
    void BuildLayout();
    void ConnectSignals();
    void ConnectPressedLook(ImageButton&);
    void OnPositionBarValueChanged(GtkRange*);
    // The black area follows the panel's size; run before the panel places its children.
    void ArrangeAnchoredControls(int width, int height);

    void PlayEntry(std::unique_ptr<MediaStream>, MediaKind kind);
    void ShowNotFound();
    void ShowFailure(const std::string& missing);
    void SetPlayerControlsEnabled(bool);
    // Sizes the picture area from the player's picture rectangle and centres it.
    void FitVideoDisplayToPicture();
    void SetVideoDisplaySize(int width, int height);
    void CentreVideoDisplay();
    // Seeks and plays; false when the player was closed while queued events ran.
    bool SeekAndPlay(int32_t position);
    void RunPendingEvents();
    void Enlarge();
    void SetVolumeFromPointer(double x);
    void SetVolume(uint32_t value, bool save);
    int VolumeBarWidth() const;

    Application& m_app;
    std::unique_ptr<MediaPlayer> m_player;
    WaveVolume& m_volume;

    // Controls, top to bottom; the widgets belong to the panel's widget.
    GObjectRef<GtkWidget> m_panel;
    GtkWidget* m_layout;
    // What went wrong with the file, shown over the black area.
    GtkWidget* m_panelCaption;
    GtkWidget* m_videoArea;
    GtkWidget* m_videoLayout;
    GtkWidget* m_videoDisplay;
    // The player draws its picture in here; the wait and not-found texts lie over it.
    GtkWidget* m_videoDisplayContent;
    GtkWidget* m_videoDisplayCaption;
    GtkWidget* m_controlsPanel;
    GtkWidget* m_controlsLayout;
    // The controls that follow the panel's right edge.
    GtkWidget* m_rightControls;
    ImageButton m_playButton;
    ImageButton m_pauseButton;
    ImageButton m_stopButton;
    GtkWidget* m_volumeLabel;
    VolumeBar m_volumeBar;
    ImageButton m_muteButton;
    ImageButton m_unmuteButton;
    ImageButton m_hideButton;
    ImageButton m_sizeToggle;
    ImageButton m_jumpBackButton;
    ImageButton m_jumpForwardButton;
    GtkWidget* m_positionBar;
    Timer m_positionTimer;
    std::vector<SignalConnection> m_connections;

    int32_t m_lastTrackPosition = 0;
    uint32_t m_savedVolume = 0;
    bool m_fullWindowVideo = false;
    // The panel, not the user, is moving the position bar to follow the player.
    bool m_barFollowsPlayer = false;
    int m_displayLeft = 0;
    int m_displayTop = 0;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    int m_arrangedWidth = 0;
    int m_arrangedHeight = 0;
};

}
