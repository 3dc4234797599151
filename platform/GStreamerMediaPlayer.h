#pragma once

#include "MediaPlayer.h"
#include "StreamWaveVolume.h"

#include <gst/gst.h>
#include <gtk/gtk.h>
#include <sigc++/connection.h>

namespace quire {

// The media player over GStreamer: one playbin per open file, its picture a
// gtksink widget placed inside the display container, its sound following the
// viewer's StreamWaveVolume. Bus messages arrive on the GLib main loop.
//
// Commands complete before they return, as the panel relies on: Open waits for
// the first frame (bounded by OpenTimeoutMs), seeks wait for the picture at
// the new place; Play alone returns at once.
//
// Modes are those of a media device: stopped (after Open, Stop, Rewind and at
// the end of the media), playing, paused. Pause toggles between playing and
// paused and leaves a stopped player alone.
//
// The picture: the widget is given the display rectangle's Right x Bottom as
// its size and Left, Top as its margins, aligned to the container's top left;
// the container itself is sized by its owner. It joins the display as its
// child: an empty event box, a fixed, a box, or an overlay (where it lies above
// the overlay's own child, a caption say). Without a display, or one not
// inside a window, the picture goes nowhere (its size is still known).
//
// Where the machine has no sound output the sound goes to a silent sink that
// keeps real time, so playback runs as it would with sound.
class GStreamerMediaPlayer final : public MediaPlayer {
public:
    explicit GStreamerMediaPlayer(StreamWaveVolume& volume);
    ~GStreamerMediaPlayer() override;
    GStreamerMediaPlayer(const GStreamerMediaPlayer&) = delete;
    GStreamerMediaPlayer& operator=(const GStreamerMediaPlayer&) = delete;

    void SetDisplay(Gtk::Container* display) override { m_display = display; }

    void Open(const std::string& fileName) override;
    int DeviceID() const override { return m_deviceId; }
    void Close() override;

    // To the start, stopped, as a device's seek to the start does.
    void Rewind() override;
    void Play() override;
    void Pause() override;
    // Stopped at the start: position 0.
    void Stop() override;
    void Eject() override { }

    int32_t Position() const override;
    void SetPosition(int32_t milliseconds) override;
    int32_t Length() const override;

    DisplayRect GetDisplayRect() const override { return m_rect; }
    void SetDisplayRect(const DisplayRect&) override;

    // True from the moment playback ran to the end until the next play or seek.
    bool AtEnd() const { return m_atEnd; }
    bool Playing() const { return m_mode == Mode::Playing; }
    bool Paused() const { return m_mode == Mode::Paused; }

    // The playbin while a file is open, else null; for tests.
    GstElement* Pipeline() const { return m_pipeline; }
    // The picture's widget while an open file has a picture, else null.
    GtkWidget* Picture() const { return m_hasPicture ? m_picture : nullptr; }

    static constexpr int OpenTimeoutMs = 10000;
    // The name of the balance element in the sound path.
    static constexpr const char* BalanceElementName = "quire-balance";

private:
    enum class Mode { Stopped, Playing, Paused };

    static gboolean OnBusMessage(GstBus*, GstMessage*, gpointer self);
    bool IsCurrentEnd(GstMessage* endOfMedia) const;
    void OnEndOfMedia();
    void OnPlaybackError(const std::string& text);
    void ApplyVolume(uint32_t value);

    void BuildPipeline(const std::string& fileName);
    GstElement* CreateVideoSink();
    void WaitForFirstFrame();
    [[noreturn]] void FailOpen(const std::string& text);
    void ReadNaturalSize();
    void PlacePicture();
    void ReleasePicture();

    void StopAt(int64_t nanoseconds);
    void SeekTo(int64_t nanoseconds);
    void SetState(GstState state);
    int64_t LengthNs() const;

    StreamWaveVolume& m_volume;
    sigc::connection m_volumeConnection;
    Gtk::Container* m_display = nullptr;
    GstElement* m_pipeline = nullptr;
    GstElement* m_balance = nullptr;
    GtkWidget* m_picture = nullptr;
    GtkWidget* m_pictureParent = nullptr;
    bool m_hasPicture = false;
    guint m_busWatch = 0;
    int m_deviceId = 0;
    Mode m_mode = Mode::Stopped;
    bool m_atEnd = false;
    guint32 m_seekSeqnum = GST_SEQNUM_INVALID;
    DisplayRect m_natural;
    DisplayRect m_rect;
};

}
