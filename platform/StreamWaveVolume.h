#pragma once

#include "MediaPlayer.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quire {

// The viewer's own output volume: the value lives here, exactly as written,
// and every open media stream follows it as a level (the louder channel) and a
// balance that brings the other channel down to its own value. The system's
// mixer is never touched. The value is remembered per user in a key file,
// $XDG_CONFIG_HOME/quire/volume.ini, group [Volume], key Wave; with nothing
// stored it is full volume on both channels.
class StreamWaveVolume final : public WaveVolume {
public:
    explicit StreamWaveVolume(std::string path = DefaultPath());
    static std::string DefaultPath();

    uint32_t Get() const override { return m_value; }
    void Set(uint32_t value) override;
    // Writes the value to the key file; a file that cannot be written is
    // reported on standard error and the value still holds for this run.
    void Save() override;

    // Called with the new value after every Set; the players follow it.
    // Gives back what RemoveListener takes.
    using Listener = std::function<void(uint32_t)>;
    int AddListener(Listener);
    void RemoveListener(int id);
    size_t ListenerCount() const { return m_listeners.size(); }

    static constexpr uint32_t FullVolume = 0xFFFFFFFF;
    static uint16_t Left(uint32_t value) { return static_cast<uint16_t>(value & 0xFFFF); }
    static uint16_t Right(uint32_t value) { return static_cast<uint16_t>(value >> 16); }
    // The louder channel as a factor from 0 to 1.
    static double Level(uint32_t value);
    // -1 (right channel silent) to 1 (left channel silent): how far the
    // quieter channel lies below the louder one.
    static double Balance(uint32_t value);

    const std::string& Path() const { return m_path; }

private:

    std::string m_path;
    uint32_t m_value = FullVolume;
    std::vector<std::pair<int, Listener>> m_listeners;
    int m_lastListenerId = 0;
};

}
