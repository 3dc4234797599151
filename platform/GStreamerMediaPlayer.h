#pragma once

#include "MediaPlayer.h"
#include "StreamWaveVolume.h"

#include <gst/gst.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace quire {

// The media player over GStreamer: one playbin per open file, its picture a
// gtksink widget placed inside the display container, its sound following the
// viewer's StreamWaveVolume. Bus messages arrive on the GLib main loop.
//
// The media's bytes come from its MediaStream through an appsrc in
// random-access mode: the demuxers read and seek in it as in a file on disk,
// on their streaming thread, and nothing is copied anywhere first.
//
// Commands complete before they return, as the panel relies on: Open waits for
// the first frame (bounded by OpenTimeoutMs), seeks wait for the picture at
// the new place; Play alone returns at once.
//
// Modes are those of a media device: stopped (after Open, Stop, Rewind and at
// the end of the media), playing, paused. Pause toggles between playing and
// paused and leaves a stopped player alone.
//
// The picture: the widget is given the picture rectangle's width and height as
// its size and its x, y as its margins, aligned to the container's top left;
// the container itself is sized by its owner. It joins the video area as its
// child: an empty event box, a fixed, a box, or an overlay (where it lies above
// the overlay's own child, a caption say). Without a video area, or one not
// inside a window, the picture goes nowhere (its size is still known).
//
// Where GStreamer lacks a plugin the file needs, Open's error names it in
// GStreamer's own words.
//
// Where the machine has no sound output the sound goes to a silent sink that
// keeps real time, so playback runs as it would with sound.
class GStreamerMediaPlayer final : public MediaPlayer {
public:
    explicit GStreamerMediaPlayer(StreamWaveVolume& volume);
    ~GStreamerMediaPlayer() override;
    GStreamerMediaPlayer(const GStreamerMediaPlayer&) = delete;
    GStreamerMediaPlayer& operator=(const GStreamerMediaPlayer&) = delete;

    void SetVideoArea(GtkContainer* area) override { m_videoArea = area; }

    void Open(std::unique_ptr<MediaStream>) override;
    // The same for a file on disk, read by GStreamer's own file source: the
    // peer the stream's speed is measured against.
    void OpenFile(const std::string& fileName);
    bool IsOpen() const override { return m_isOpen; }
    void Close() override;

    // To the start, stopped, as a device's seek to the start does.
    void Rewind() override;
    void Play() override;
    void Pause() override;
    // Stopped at the start: position 0.
    void Stop() override;

    int32_t Position() const override;
    void SetPosition(int32_t milliseconds) override;
    int32_t Length() const override;
    void SetOnLengthChanged(std::function<void()> handler) override { m_onLengthChanged = std::move(handler); }

    PictureRect GetPictureRect() const override { return m_rect; }
    void SetPictureRect(const PictureRect&) override;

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
    void OnLengthChanged();
    void ApplyVolume(uint32_t value);

    void OpenUri(const std::string& uri);
    void BuildPipeline(const std::string& uri);
    // playbin made the source for the stream: it is given the stream to read.
    void OnSourceSetup(GstElement* playbin, GstElement* source);
    GstElement* CreateVideoSink();
    void WaitForFirstFrame();
    [[noreturn]] void FailOpen(const std::string& text, const std::string& missing = {});
    void ReadNaturalSize();
    void PlacePicture();
    void ReleasePicture();

    void StopAt(int64_t nanoseconds);
    void SeekTo(int64_t nanoseconds);
    void SetState(GstState state);
    int64_t LengthNs() const;

    StreamWaveVolume& m_volume;
    // The open media's bytes, while the pipeline may read them.
    std::shared_ptr<MediaStream> m_stream;
    int m_volumeListener = 0;
    GtkContainer* m_videoArea = nullptr;
    GstElement* m_pipeline = nullptr;
    GstElement* m_balance = nullptr;
    GtkWidget* m_picture = nullptr;
    GtkWidget* m_pictureParent = nullptr;
    bool m_hasPicture = false;
    guint m_busWatch = 0;
    bool m_isOpen = false;
    Mode m_mode = Mode::Stopped;
    bool m_atEnd = false;
    guint32 m_seekSeqnum = GST_SEQNUM_INVALID;
    PictureRect m_natural;
    PictureRect m_rect;
    std::function<void()> m_onLengthChanged;
};

}
