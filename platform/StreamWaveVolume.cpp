/*
 * Holds one packed 32-bit volume, left channel in the low 16 bits and right in the high 16, and
 * derives a level and a balance from it. The constructor loads the value from the key file. Set
 * changes it in memory and calls the listeners before it returns; the file changes only in Save.
 */
#include "StreamWaveVolume.h"

#include "GlibOwners.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cstdio>

namespace quire {

namespace {

constexpr const char* Group = "Volume";
constexpr const char* Key = "Wave";

// A stored value out of range or garbled counts as nothing stored.
uint32_t LoadValue(const std::string& path)
{
    OwnedKeyFile file(g_key_file_new());
    if (!g_key_file_load_from_file(file.Get(), path.c_str(), G_KEY_FILE_NONE, nullptr))
        return StreamWaveVolume::FullVolume;
    OwnedError error;
    // Read as 64 bits so that a number above 0xFFFFFFFF is seen and refused, not cut down by the
    // cast.
    guint64 value = g_key_file_get_uint64(file.Get(), Group, Key, error.Out());
    if (error || value > StreamWaveVolume::FullVolume)
        return StreamWaveVolume::FullVolume;
    return static_cast<uint32_t>(value);
}

}

// m_path is declared before m_value, so it is already filled when LoadValue reads it.
StreamWaveVolume::StreamWaveVolume(std::string path)
    : m_path(std::move(path))
    , m_value(LoadValue(m_path))
{
}

std::string StreamWaveVolume::DefaultPath()
{
    OwnedText path(g_build_filename(g_get_user_config_dir(), "quire", "volume.ini", nullptr));
    return path.Get();
}

void StreamWaveVolume::Set(uint32_t value)
{
    // Stored before the listeners run, so one that calls Get() sees the new value.
    m_value = value;
    // Copied: a listener may come or go meanwhile.
    auto listeners = m_listeners;
    for (auto& [id, listener] : listeners)
        listener(value);
}

int StreamWaveVolume::AddListener(Listener listener)
{
    m_listeners.emplace_back(++m_lastListenerId, std::move(listener));
    return m_lastListenerId;
}

void StreamWaveVolume::RemoveListener(int id)
{
    std::erase_if(m_listeners, [id](const auto& entry) { return entry.first == id; });
}

double StreamWaveVolume::Level(uint32_t value)
{
    return std::max(Left(value), Right(value)) / 65535.0;
}

double StreamWaveVolume::Balance(uint32_t value)
{
    double left = Left(value);
    double right = Right(value);
    // Equal channels, both silent included, leave here, so the divisor below is the louder channel
    // and above zero.
    if (left == right)
        return 0.0;
    // With left 0xFFFF and right 0x8000 the ratio is about 0.5 and the balance about -0.5.
    if (left > right)
        return -(1.0 - right / left);
    return 1.0 - left / right;
}

void StreamWaveVolume::Save()
{
    OwnedText folder(g_path_get_dirname(m_path.c_str()));
    if (g_mkdir_with_parents(folder.Get(), 0700) != 0) {
        std::fprintf(stderr, "quire: the volume could not be saved: cannot create the folder %s\n", folder.Get());
        return;
    }
    OwnedKeyFile file(g_key_file_new());
    g_key_file_set_uint64(file.Get(), Group, Key, m_value);
    OwnedError error;
    if (!g_key_file_save_to_file(file.Get(), m_path.c_str(), error.Out()))
        std::fprintf(stderr, "quire: the volume could not be saved to %s: %s\n", m_path.c_str(), error.Message());
}

}
