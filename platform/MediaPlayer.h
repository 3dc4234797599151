#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace Gtk {
class Container;
}

namespace quire {

// Raised by Open when a file cannot be played; what() is the player's own text.
class MediaPlayerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where the picture lies inside the display area: Right and Bottom are taken
// as the picture's width and height when written (Left and Top as its offset).
struct DisplayRect {
    int32_t Left = 0;
    int32_t Top = 0;
    int32_t Right = 0;
    int32_t Bottom = 0;
    bool operator==(const DisplayRect&) const = default;
};

// The media player the media panel drives: one file at a time, times in
// milliseconds. Commands complete before they return, except Play, which
// returns at once while playback runs on. The real one is GStreamer; tests
// use a fake.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    // The container the picture is drawn in (the panel's video display);
    // set before Open.
    virtual void SetDisplay(Gtk::Container* display) = 0;

    // Opens the file, ready to play from its start, its first frame known.
    // Throws MediaPlayerError, with the player's text, for a file it cannot
    // play, including one that does not reach its first frame in bounded time.
    virtual void Open(const std::string& fileName) = 0;
    // Non-zero exactly while a file is open.
    virtual int DeviceID() const = 0;
    // Releases the device and the file; harmless when nothing is open.
    virtual void Close() = 0;

    virtual void Rewind() = 0;
    // Plays from the current position; at the end, from the beginning.
    virtual void Play() = 0;
    // Pauses while playing, resumes while paused.
    virtual void Pause() = 0;
    virtual void Stop() = 0;
    // Files cannot be ejected: does nothing, kept for the shut-down order.
    virtual void Eject() = 0;

    virtual int32_t Position() const = 0;
    // Seeks; a value outside 0..Length is clamped.
    virtual void SetPosition(int32_t milliseconds) = 0;
    virtual int32_t Length() const = 0;

    // Right after Open: the natural size at 0, 0 (all zeros for media
    // without a picture). Writing all zeros restores the natural size.
    virtual DisplayRect GetDisplayRect() const = 0;
    virtual void SetDisplayRect(const DisplayRect&) = 0;
};

// The viewer's output volume as one 32-bit value: the low 16 bits are the
// left channel, the high 16 bits the right, each 0 to 65,535. The value
// written is the value read back, exactly.
class WaveVolume {
public:
    virtual ~WaveVolume() = default;
    virtual uint32_t Get() const = 0;
    virtual void Set(uint32_t value) = 0;
};

}
