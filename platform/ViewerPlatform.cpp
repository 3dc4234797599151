#include "ViewerPlatform.h"

#include "WebKitWeb.h"

namespace quire {

DesktopPlatform::DesktopPlatform(std::string exeName)
    : m_application(std::move(exeName))
{
}

// TEMPORARY, until the GStreamer player lands on this branch: a player that
// refuses every file and a volume kept in memory.
namespace {
class UnavailableMediaPlayer final : public MediaPlayer {
public:
    void SetDisplay(Gtk::Container*) override { }
    void Open(const std::string&) override { throw MediaPlayerError("no media player in this build"); }
    int DeviceID() const override { return 0; }
    void Close() override { }
    void Rewind() override { }
    void Play() override { }
    void Pause() override { }
    void Stop() override { }
    void Eject() override { }
    int32_t Position() const override { return 0; }
    void SetPosition(int32_t) override { }
    int32_t Length() const override { return 0; }
    DisplayRect GetDisplayRect() const override { return {}; }
    void SetDisplayRect(const DisplayRect&) override { }
};
class MemoryWaveVolume final : public WaveVolume {
public:
    uint32_t Get() const override { return m_value; }
    void Set(uint32_t value) override { m_value = value; }

private:
    uint32_t m_value = 0xFFFFFFFFu;
};
}

std::unique_ptr<MediaPlayer> DesktopPlatform::CreateMediaPlayer()
{
    return std::make_unique<UnavailableMediaPlayer>();
}

WaveVolume& DesktopPlatform::OutputVolume()
{
    static MemoryWaveVolume volume;
    return volume;
}

std::unique_ptr<Web> DesktopPlatform::CreateWeb()
{
    return std::make_unique<WebKitWeb>(m_restrictions);
}

}
