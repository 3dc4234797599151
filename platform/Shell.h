#pragma once

#include <string>

namespace quire {

// The desktop's "open" action: a URL opens in the user's web browser.
class Shell {
public:
    virtual ~Shell() = default;
    // A failure does nothing visible.
    virtual void Open(const std::string& target) = 0;
};

// Through GIO's default handler for the URI; never a shell command line.
class DesktopShell final : public Shell {
public:
    void Open(const std::string& target) override;
};

}
