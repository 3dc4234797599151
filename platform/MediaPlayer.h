#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include <gtk/gtk.h>

namespace quire {

// Raised by Open when a file cannot be played; what() is the player's own
// text, naming what is missing when the machine lacks a plugin for the file.
class MediaPlayerError : public std::runtime_error {
public:
    explicit MediaPlayerError(const std::string& text, std::string missing = {})
        : std::runtime_error(text)
        , m_missing(std::move(missing))
    {
    }
    // What the machine lacks to play the file, in the media framework's own
    // words ("MPEG-1 Layer 3 (MP3) decoder"); empty for any other failure.
    const std::string& Missing() const { return m_missing; }

private:
    std::string m_missing;
};

// Where the picture lies inside the video area: its offset and its size.
struct PictureRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;
    bool operator==(const PictureRect&) const = default;
};

// The bytes of one media file, read at any place: a book's entry is played
// from here without being written anywhere. The player reads on a thread of
// its own, one read at a time, and keeps the stream until it is closed.
class MediaStream {
public:
    virtual ~MediaStream() = default;
    // What messages call the media: an entry's path, a file's name.
    virtual const std::string& Name() const = 0;
    virtual uint64_t Size() const = 0;
    // Fills `into` from byte `position` on, as far as the media reaches;
    // gives back how many bytes it filled, 0 at or past the end. Throws
    // std::runtime_error, saying why, when the bytes cannot be read.
    virtual size_t ReadAt(uint64_t position, std::span<uint8_t> into) = 0;
};

// The media player the media panel drives: one file at a time, times in
// milliseconds. Commands complete before they return, except Play, which
// returns at once while playback runs on. The real one is GStreamer; tests
// use a fake.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    // The container the picture is drawn in (the panel's video area); set
    // before Open. The player adds its picture widget to it as a child.
    virtual void SetVideoArea(GtkContainer* area) = 0;

    // Opens the media, ready to play from its start, its first frame known.
    // Throws MediaPlayerError, with the player's text, for media it cannot
    // play or read, including media that does not reach its first frame in
    // bounded time.
    virtual void Open(std::unique_ptr<MediaStream>) = 0;
    // True exactly while a file is open.
    virtual bool IsOpen() const = 0;
    // Releases the file; harmless when nothing is open.
    virtual void Close() = 0;

    virtual void Rewind() = 0;
    // Plays from the current position; at the end, from the beginning.
    virtual void Play() = 0;
    // Pauses while playing, resumes while paused.
    virtual void Pause() = 0;
    virtual void Stop() = 0;

    virtual int32_t Position() const = 0;
    // Seeks; a value outside 0..Length is clamped.
    virtual void SetPosition(int32_t milliseconds) = 0;
    virtual int32_t Length() const = 0;
    // Called when the open file's length becomes known or changes after
    // Open (a stream whose length its header did not give).
    virtual void SetOnLengthChanged(std::function<void()>) = 0;

    // Right after Open: the natural size at 0, 0 (all zeros for media
    // without a picture). Writing all zeros restores the natural size.
    virtual PictureRect GetPictureRect() const = 0;
    virtual void SetPictureRect(const PictureRect&) = 0;
};

// The viewer's output volume as one 32-bit value: the low 16 bits are the
// left channel, the high 16 bits the right, each 0 to 65,535. The value
// written is the value read back, exactly.
class WaveVolume {
public:
    virtual ~WaveVolume() = default;
    virtual uint32_t Get() const = 0;
    // Takes the value at once (the sound follows); it is not yet remembered.
    virtual void Set(uint32_t value) = 0;
    // Remembers the value for the next run: once a drag of the volume bar
    // ends, not at each of its steps.
    virtual void Save() = 0;
};

}
