#pragma once

#include <functional>
#include <string>

namespace Gtk {
class Widget;
class Window;
}

namespace quire {

enum class WebCursor {
    Default,
    Hourglass,
};

// The embedded browser control as the viewer uses it: a few operations and
// five events. The real one is the web engine; tests drive the windows with a fake.
class Web {
public:
    virtual ~Web() = default;

    // The widget to place in the window.
    virtual Gtk::Widget& Widget() = 0;

    virtual void Navigate(const std::string& url) = 0;
    // One step in the control's own history; nothing without history.
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    // Harmless when nothing loads.
    virtual void Stop() = 0;
    virtual void Refresh() = 0;

    // The URL of the page shown; empty before the first navigation.
    virtual std::string LocationURL() const = 0;
    // True while the control is loading.
    virtual bool Busy() const = 0;

    virtual void SetCursor(WebCursor) = 0;
    virtual WebCursor Cursor() const = 0;

    // True once the control has taken the focus: from then on it is the main
    // window's active embedded control.
    virtual bool InPlaceActive() const = 0;

    // Asks for a print of the page shown through the engine's print dialog.
    virtual void Print(Gtk::Window& parent) = 0;

    // Before every navigation, frames and history steps included; set cancel to refuse it.
    std::function<void(const std::string& url, bool& cancel)> OnBeforeNavigate;
    // A navigation failed (not one that was merely cancelled or replaced).
    std::function<void()> OnNavigateError;
    // A page asks for a new window; set cancel to open nothing.
    std::function<void(bool& cancel)> OnNewWindow;
    std::function<void(int progress, int progressMax)> OnProgressChange;
    std::function<void()> OnDocumentComplete;
};

}
