#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace quire {

class Application;
class RestrictionStore;
class Web;

// The browser lock-down. While the viewer is the active application the five
// restriction values hold 1 and the browser obeys them; they go back to 0
// when it loses the activation and on every way out. The event filter sees
// every event before it is dispatched: a left press on a busy page is lost,
// a right press shows the info window instead of the page's menu.
class BrowserLockDown {
public:
    BrowserLockDown(Application&, RestrictionStore&, Web&);
    BrowserLockDown(const BrowserLockDown&) = delete;
    BrowserLockDown& operator=(const BrowserLockDown&) = delete;

    void OnAppActivated();
    void OnAppDeactivated();
    void OnAppEvent(GdkEvent* event, bool& handled);
    // Switches the browser features on again; a failed write never stops a way out.
    void Lift();

    // The viewer became the active application; runs before the values are written.
    std::function<void()> OnActivated;
    // The right button was pressed on the page.
    std::function<void()> OnInfoRequested;

private:
    // Whether a plain press is the second press of a double click: GDK
    // sends it before the double click's own event.
    bool CompletesDoubleClick(const GdkEventButton& press);
    // The window the page is in, for a message to stand over; none before it is placed.
    GtkWindow* MessageParent() const;

    Application& m_application;
    RestrictionStore& m_store;
    Web& m_web;
    // The last press that could begin a double click.
    struct FirstPress {
        bool Valid = false;
        guint Button = 0;
        guint32 Time = 0;
        double X = 0;
        double Y = 0;
        GdkWindow* Window = nullptr;
    };
    FirstPress m_firstPress;
    // A failed restriction write is being shown; no second box meanwhile.
    bool m_showingFailure = false;
};

}
