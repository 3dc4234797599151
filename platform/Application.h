#pragma once

#include <gdk/gdk.h>
#include <gdkmm/pixbuf.h>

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

    // The file the running program was started from; the book is read from it.
    virtual std::string ExeName() const = 0;

    // Runs the main loop until Terminate; returns at once when Terminate came first.
    virtual void Run() = 0;
    // Handles everything that is waiting (events, timers, sockets), then returns.
    virtual void ProcessMessages() = 0;
    // The main loop ends after the current event.
    virtual void Terminate() = 0;
    virtual bool Terminated() const = 0;

    virtual void SetTitle(const std::string& utf8Title) = 0;
    virtual std::string Title() const = 0;
    // The icon of every window of the program, the taskbar's included.
    virtual void SetIcon(const Glib::RefPtr<Gdk::Pixbuf>&) = 0;

    // A modal message box with one OK button.
    virtual void ShowMessageBox(const std::string& text, const std::string& caption) = 0;
    // The standard error report: where an error that no handler catches ends.
    virtual void ReportError(const std::string& text) = 0;

    virtual void SetOnActivate(ActivationHandler) = 0;
    virtual void SetOnDeactivate(ActivationHandler) = 0;
    virtual void SetOnMessage(MessageFilter) = 0;
    // SIGTERM, SIGINT or SIGHUP arrived: handled on the main loop, so the
    // program can leave the way Quit does instead of dying on the spot.
    virtual void SetOnEndSignal(ActivationHandler) = 0;
};

// Calls what an escaping error must reach from a plain C callback, where an
// exception must never unwind through the toolkit's frames.
void ReportEscapingError();

}
