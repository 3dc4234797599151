#pragma once

// The viewer's desktop as the program has it, the real application object,
// web engine and restriction key file, with the shell and the screen faked
// and every file of the run kept in the tests' own folder.

#include "DesktopApplication.h"
#include "FakePlatform.h"
#include "TestBooks.h"
#include "WebKitWeb.h"

namespace quire::testing {

class EnginePlatform final : public ViewerPlatform {
public:
    EnginePlatform(const std::string& bookPath, const std::string& storePath)
        : m_application(bookPath)
        , m_store(storePath)
    {
    }

    Application& App() override { return m_application; }
    Shell& DesktopOpen() override { return m_shell; }
    const Screen& VirtualScreen() const override { return m_screen; }
    std::unique_ptr<Web> CreateWeb() override { return std::make_unique<WebKitWeb>(m_store, TestFolder()); }
    RestrictionStore& Restrictions() override { return m_store; }
    std::unique_ptr<MediaPlayer> CreateMediaPlayer() override { return std::make_unique<FakeMediaPlayer>(); }
    WaveVolume& OutputVolume() override { return m_volume; }
    std::string StateFolder() const override { return TestFolder() + "/state/quire"; }
    KeyFileRestrictionStore& Store() { return m_store; }

private:
    DesktopApplication m_application;
    FakeWaveVolume m_volume;
    FakeShell m_shell;
    FakeScreen m_screen;
    KeyFileRestrictionStore m_store;
};

}
