#pragma once

#include <functional>
#include <string>
#include <utility>

#include <gtk/gtk.h>

namespace quire {

// What becomes of a navigation the control asks about, in the engine's own
// words for its policy decisions: it goes on unless a handler ignores it.
class NavigationDecision {
public:
    explicit NavigationDecision(std::string url)
        : m_url(std::move(url))
    {
    }

    const std::string& Url() const { return m_url; }
    void Allow() { m_ignored = false; }
    void Ignore() { m_ignored = true; }
    bool Ignored() const { return m_ignored; }

private:
    std::string m_url;
    bool m_ignored = false;
};

enum class WebCursor {
    Default,
    Hourglass,
};

// The embedded browser control as the viewer uses it: a few operations and
// five events. The real one is the web engine; tests drive the windows with a fake.
class Web {
public:
    virtual ~Web() = default;

    // The widget to place in the window; the control owns it.
    virtual GtkWidget* Widget() = 0;

    virtual void Navigate(const std::string& url) = 0;
    // One step in the control's own history; nothing without history.
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    // Harmless when nothing loads.
    virtual void Stop() = 0;
    virtual void Refresh() = 0;

    // The address of the page shown; empty before the first navigation.
    virtual std::string CurrentUri() const = 0;
    // True while the control is loading.
    virtual bool Busy() const = 0;

    virtual void SetCursor(WebCursor) = 0;
    virtual WebCursor Cursor() const = 0;

    // True once the control has taken the keyboard focus for the first time;
    // from then on a press on the page belongs to the page.
    virtual bool HasTakenFocus() const = 0;

    // Asks for a print of the page shown through the engine's print dialog.
    virtual void Print(GtkWindow* parent) = 0;

    // Find in page, case-insensitive, without wrapping round the page's end:
    // FindText selects the first match and counts them all; the steps go to
    // the next or previous match. Each step raises OnFindStep, the count OnMatchesCounted.
    virtual void FindText(const std::string& text) = 0;
    virtual void FindNext() = 0;
    virtual void FindPrevious() = 0;
    // Ends the search and takes the matches' highlight away.
    virtual void FindEnd() = 0;

    // The page's zoom, 1.0 as designed.
    virtual void SetZoomLevel(double level) = 0;
    virtual double ZoomLevel() const = 0;

    // Before every navigation, frames and history steps included; ignoring it refuses it.
    std::function<void(NavigationDecision&)> OnBeforeNavigate;
    // A navigation failed (not one that was merely cancelled or replaced).
    std::function<void()> OnNavigateError;
    // A page asks for a new window on the address. The control never makes
    // one: ignored, nothing opens; allowed, the address opens in this control.
    std::function<void(NavigationDecision&)> OnNewWindow;
    std::function<void(int progress, int progressMax)> OnProgressChange;
    std::function<void()> OnDocumentComplete;
    // A find or find step: whether it reached a match.
    std::function<void(bool found)> OnFindStep;
    std::function<void(unsigned matches)> OnMatchesCounted;
};

}
