#pragma once

#include "Application.h"
#include "DesktopApplication.h"
#include "MediaPlayer.h"
#include "RestrictionStore.h"
#include "Screen.h"
#include "Shell.h"
#include "StreamWaveVolume.h"
#include "Web.h"

#include <memory>

namespace quire {

class WebKitWeb;

// Everything of the desktop the viewer's windows use, in one place: the
// program hands the windows the real one, tests a fake.
class ViewerPlatform {
public:
    virtual ~ViewerPlatform() = default;

    virtual Application& App() = 0;
    virtual Shell& DesktopOpen() = 0;
    virtual const Screen& VirtualScreen() const = 0;
    // The browser control of the main window; it obeys Restrictions().
    virtual std::unique_ptr<Web> CreateWeb() = 0;
    // Lets the browser get ready for its first page (on the desktop: start
    // the engine's page process) while the viewer reads the book and builds
    // its windows.
    virtual void PrepareWeb() { }
    // The browser restriction values the lock-down writes.
    virtual RestrictionStore& Restrictions() = 0;
    // The media panel's player, drawing its picture in the panel.
    virtual std::unique_ptr<MediaPlayer> CreateMediaPlayer() = 0;
    // The viewer's output volume the volume bar and the mute button set.
    virtual WaveVolume& OutputVolume() = 0;
    // The viewer's folder in the user's state folder, where it remembers
    // things between runs; it may not exist yet.
    virtual std::string StateFolder() const = 0;
};

class DesktopPlatform final : public ViewerPlatform {
public:
    DesktopPlatform();
    ~DesktopPlatform() override;
    // The book read from this file instead of the program's own: a book named
    // to the viewer, or a benchmark's.
    explicit DesktopPlatform(std::string bookFile);

    Application& App() override { return m_application; }
    Shell& DesktopOpen() override { return m_shell; }
    const Screen& VirtualScreen() const override { return m_screen; }
    std::unique_ptr<Web> CreateWeb() override;
    void PrepareWeb() override;
    RestrictionStore& Restrictions() override { return m_restrictions; }
    std::unique_ptr<MediaPlayer> CreateMediaPlayer() override;
    WaveVolume& OutputVolume() override { return m_volume; }
    std::string StateFolder() const override;

private:
    DesktopApplication m_application;
    KeyFileRestrictionStore m_restrictions;
    StreamWaveVolume m_volume;
    DesktopShell m_shell;
    DesktopScreen m_screen;
    // Made by PrepareWeb, handed to the main window by CreateWeb.
    std::unique_ptr<WebKitWeb> m_preparedWeb;
};

}
