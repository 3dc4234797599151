#pragma once

#include "Application.h"
#include "Book.h"
#include "ImageButton.h"
#include "MediaPlayer.h"
#include "PrivateTempFolder.h"
#include "Timer.h"

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/fixed.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/scale.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace quire {

inline constexpr const char* MediaLoadingText = "Please wait...loading multimedia";
inline constexpr const char* MediaNotFoundText = "Multimedia file not found";
inline constexpr const char* MediaFailedText = "Sorry. I cannot play this kind of media file on this computer...";

// The panel's designed size and the black picture area's inside it.
inline constexpr int MediaPanelWidth = 715;
inline constexpr int MediaPanelHeight = 437;
inline constexpr int VideoAreaDesignWidth = 693;
inline constexpr int VideoAreaDesignHeight = 380;

// A container that asks its parent for the size it is given and no more, so
// a child larger than it (a picture larger than the black area, a player's
// picture at its natural size) never grows the window.
template <typename Container>
class Sized : public Container {
public:
    void SetSize(int width, int height)
    {
        if (width == m_width && height == m_height)
            return;
        m_width = width;
        m_height = height;
        this->queue_resize();
    }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    void get_preferred_width_vfunc(int& minimum, int& natural) const override { minimum = natural = m_width; }
    void get_preferred_height_vfunc(int& minimum, int& natural) const override { minimum = natural = m_height; }
    void get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const override { minimum = natural = m_height; }
    void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override { minimum = natural = m_width; }

    int m_width = 0;
    int m_height = 0;
};
using SizedFixed = Sized<Gtk::Fixed>;

// The volume bar: a level from 1 to its maximum, drawn as a filled part of
// the bar, reporting pointer presses and moves in its own coordinates.
class VolumeLevelBar : public Gtk::DrawingArea {
public:
    VolumeLevelBar();

    int Max() const { return m_max; }
    void SetMax(int max);
    int Position() const { return m_position; }
    // Kept within 1 to Max.
    void SetPosition(int64_t position);

    std::function<void(double x, unsigned button)> OnPress;
    // held: the left or the right button is down.
    std::function<void(double x, bool held)> OnMove;

private:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>&) override;
    bool on_button_press_event(GdkEventButton*) override;
    bool on_motion_notify_event(GdkEventMotion*) override;
    void on_realize() override;

    int m_min = 1;
    int m_max = 65535;
    int m_position = 1;
};

// The pictures of the panel's image buttons.
struct MediaPanelPictures {
    Glib::RefPtr<Gdk::Pixbuf> Play, Pause, Stop, SpeakerOn, SpeakerOff, Hide, SizeToggle, JumpBack, JumpForward;
};

// The media panel laid over the browser: a black picture area above a row of
// controls that drive the media player. It loads a sound or video entry of
// the book into its temporary file, opens and plays it, and hides again,
// closing the player and deleting the file.
class MediaPanel : public Gtk::EventBox {
public:
    MediaPanel(Application&, std::unique_ptr<MediaPlayer>, WaveVolume&, PrivateTempFolder&, const MediaPanelPictures&);
    ~MediaPanel() override;
    MediaPanel(const MediaPanel&) = delete;
    MediaPanel& operator=(const MediaPanel&) = delete;

    // Reads the entry the link names into the temporary file of its kind
    // (1 to 9), piece by piece through workBuffer, and plays it. The caller
    // has shown the panel. A missing entry and a file the player refuses are
    // shown in the panel; an entry that cannot be read or written throws.
    void OpenEntry(const Book&, std::span<uint8_t> workBuffer, const std::string& link, int kind);
    // Closes the player, deletes the temporary file and hides the panel.
    void HidePanel();
    // Stops and closes the player's device, if one is open.
    void CloseDevice();
    int DeviceID() const { return m_player->DeviceID(); }
    // Deletes the file TempPath names; any failure is ignored.
    void DeleteTempFile();
    // Start-up: the position bar and its last position at 0.
    void Reset();

    MediaPlayer& Player() { return *m_player; }
    // The black area's current size, which the picture is fitted to.
    int VideoAreaWidth() const { return VideoLayout.Width(); }
    int VideoAreaHeight() const { return VideoLayout.Height(); }
    // Where the picture area lies in the black area, and its size.
    int VideoDisplayLeft() const { return m_displayLeft; }
    int VideoDisplayTop() const { return m_displayTop; }
    int VideoDisplayWidth() const { return m_displayWidth; }
    int VideoDisplayHeight() const { return m_displayHeight; }
    int PositionBarValue() const { return static_cast<int>(PositionBar.get_value()); }
    int PositionBarMax() const { return static_cast<int>(PositionBar.get_adjustment()->get_upper()); }
    void SetPositionBarValue(int32_t value) { PositionBar.set_value(value); }

    // Handlers of the controls.
    void OnPlayClicked();
    void OnPauseClicked();
    void OnStopClicked();
    void OnJumpBackClicked();
    void OnJumpForwardClicked();
    void OnPositionTimer();
    void OnPositionBarChanged();
    void OnVolumePressed(double x);
    void OnVolumeMoved(double x, bool held);
    void OnMutePressed();
    void OnUnmutePressed();
    void OnSizeToggleClicked();

    // Full path of the current temporary media file; replaced at every open,
    // kept when the file is deleted.
    std::string TempPath;
    // The position bar's value at its last change.
    int32_t LastTrackPosition = 0;
    // The output volume in force when mute was pressed.
    uint32_t SavedVolume = 0;
    // The picture enlarged to the black area rather than at its default size.
    bool FullWindowVideo = false;

    // Controls, top to bottom.
    SizedFixed Layout;
    // What went wrong with the file, shown over the black area.
    Gtk::Label PanelCaption;
    Gtk::EventBox VideoArea;
    SizedFixed VideoLayout;
    Sized<Gtk::EventBox> VideoDisplay;
    // The player draws its picture in here; the wait and not-found texts lie over it.
    Gtk::Overlay VideoDisplayContent;
    Gtk::Label VideoDisplayCaption;
    Gtk::EventBox ControlsPanel;
    SizedFixed ControlsLayout;
    ImageButton PlayButton;
    ImageButton PauseButton;
    ImageButton StopButton;
    Gtk::Label VolumeLabel;
    VolumeLevelBar VolumeBar;
    ImageButton MuteButton;
    ImageButton UnmuteButton;
    ImageButton HideButton;
    // The controls that follow the panel's right edge.
    SizedFixed RightControls;
    ImageButton SizeToggle;
    ImageButton JumpBackButton;
    ImageButton JumpForwardButton;
    Gtk::Scale PositionBar;
    Timer PositionTimer;

private:
    void BuildLayout(const MediaPanelPictures&);
    void ConnectHandlers();
    void ConnectPressedLook(ImageButton&);
    void ArrangeAnchoredControls(int width, int height);
    void on_size_allocate(Gtk::Allocation&) override;

    void WriteTempFile(const Book&, size_t index, std::span<uint8_t> workBuffer, int kind);
    void PlayTempFile(int kind);
    void ShowNotFound();
    void ShowFailure();
    void SetPlayerControlsEnabled(bool);
    // Sizes the picture area from the player's display rectangle and centres it.
    void FitVideoDisplayToPicture();
    void SetVideoDisplaySize(int width, int height);
    void CentreVideoDisplay();
    // Seeks and plays; false when the device was closed while messages were processed.
    bool SeekAndPlay(int32_t position);
    void ProcessMessages();
    void Enlarge();
    void SetVolumeFromPointer(double x);

    Application& m_app;
    std::unique_ptr<MediaPlayer> m_player;
    WaveVolume& m_volume;
    PrivateTempFolder& m_folder;
    int m_displayLeft = 0;
    int m_displayTop = 0;
    int m_displayWidth = 0;
    int m_displayHeight = 0;
    int m_arrangedWidth = 0;
    int m_arrangedHeight = 0;
};

// The size the picture is enlarged to in a black area of the given size:
// grown in steps of a hundredth of its height, keeping its proportions,
// until it passes the area less a 10-pixel margin. A picture without height
// keeps its size.
struct PictureSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const PictureSize&) const = default;
};
PictureSize EnlargedPictureSize(int width, int height, int areaWidth, int areaHeight);

}
