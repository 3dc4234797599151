#pragma once

#include "EscapingError.h"

#include <gdk/gdk.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace quire {

// The application object: the one main loop, the program's title and icon,
// the application-wide events and the standard error report. The windows reach
// the desktop only through this, so tests can run them on a fake.
class Application {
public:
    using ActivationHandler = std::function<void()>;
    // Sees each event before it is dispatched; setting handled stops it there.
    using MessageFilter = std::function<void(GdkEvent* event, bool& handled)>;

    virtual ~Application() = default;

    // The file the book is read from: the running program's own file.
    virtual std::string BookFile() const = 0;

    // Runs the main loop until Quit; returns at once when Quit came first.
    virtual void Run() = 0;
    // Runs everything that is waiting (events, timers, sockets), then
    // returns: the points where the viewer lets queued events run.
    virtual void RunPendingEvents() = 0;
    // The main loop ends after the current event.
    virtual void Quit() = 0;
    virtual bool IsQuitting() const = 0;

    virtual void SetTitle(const std::string& utf8Title) = 0;
    virtual std::string Title() const = 0;
    // The icon of every window of the program, the taskbar's included.
    virtual void SetIcon(GdkPixbuf*) = 0;

    // A modal message with one OK button, over parent (none: on its own).
    virtual void ShowMessage(GtkWindow* parent, const std::string& title, const std::string& text) = 0;
    // The standard error report: where an error that no handler catches ends.
    virtual void ReportError(const std::string& text) = 0;

    virtual void SetOnActivate(ActivationHandler) = 0;
    virtual void SetOnDeactivate(ActivationHandler) = 0;
    virtual void SetOnMessage(MessageFilter) = 0;
    // SIGTERM, SIGINT or SIGHUP arrived: handled on the main loop, so the
    // program can leave the way Quit does instead of dying on the spot.
    virtual void SetOnEndSignal(ActivationHandler) = 0;
};

}
