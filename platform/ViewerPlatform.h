#pragma once

#include "Application.h"
#include "DesktopApplication.h"
#include "RestrictionStore.h"
#include "Screen.h"
#include "Shell.h"
#include "Web.h"

#include <memory>

namespace quire {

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
    // The browser restriction values the lock-down writes.
    virtual RestrictionStore& Restrictions() = 0;
};

class DesktopPlatform final : public ViewerPlatform {
public:
    explicit DesktopPlatform(std::string exeName);

    Application& App() override { return m_application; }
    Shell& DesktopOpen() override { return m_shell; }
    const Screen& VirtualScreen() const override { return m_screen; }
    std::unique_ptr<Web> CreateWeb() override;
    RestrictionStore& Restrictions() override { return m_restrictions; }

private:
    DesktopApplication m_application;
    KeyFileRestrictionStore m_restrictions;
    DesktopShell m_shell;
    DesktopScreen m_screen;
};

}
