#pragma once

#include "Application.h"
#include "GlibOwners.h"
#include "SignalConnection.h"

#include <gtk/gtk.h>

#include <vector>

namespace quire {

// The application object on GTK's main loop.
//
// The message filter is GDK's event handler: every event passes it before
// gtk_main_do_event, and a handled event is simply not passed on. Activation
// is derived from the is-active state of the program's own top-level windows,
// looked at on idle after each focus change, so focus moving between two of
// our windows fires nothing.
class DesktopApplication final : public Application {
public:
    DesktopApplication();
    // The book is read from this file: a book named to the viewer, or the
    // book of a program that runs the viewer's windows (tests, benchmarks).
    // Empty: the running program's own file.
    explicit DesktopApplication(std::string bookFile);
    ~DesktopApplication() override;
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    // The file given at construction; else the running program's own file.
    std::string BookFile() const override;
    void Run() override;
    void RunPendingEvents() override;
    void Quit() override;
    bool IsQuitting() const override { return m_quitting; }

    void SetTitle(const std::string& utf8Title) override;
    std::string Title() const override { return m_title; }
    void SetIcon(GdkPixbuf*) override;

    void ShowMessage(GtkWindow* parent, const std::string& title, const std::string& text) override;
    void ReportError(const std::string& text) override;

    void SetOnActivate(ActivationHandler handler) override { m_onActivate = std::move(handler); }
    void SetOnDeactivate(ActivationHandler handler) override { m_onDeactivate = std::move(handler); }
    void SetOnMessage(MessageFilter filter) override { m_onMessage = std::move(filter); }
    void SetOnEndSignal(ActivationHandler handler) override;

    bool Active() const { return m_active; }

private:
    void Install();
    static void DispatchEvent(GdkEvent*, gpointer self);
    static void DispatchUnfiltered(GdkEvent*, gpointer);
    void FilterAndDispatch(GdkEvent*);
    void ScheduleActivationCheck();
    static gboolean CheckActivation(gpointer self);
    void ReportEscapingErrorInBox();
    void RunMessage(GtkWindow* parent, const std::string& title, const std::string& text, GtkMessageType);
    static gboolean OnEndSignal(gpointer self);

    std::string m_bookFile;
    std::string m_title;
    bool m_quitting = false;
    bool m_active = false;
    ActivationHandler m_onActivate;
    ActivationHandler m_onDeactivate;
    MessageFilter m_onMessage;
    ActivationHandler m_onEndSignal;
    std::vector<OwnedSource> m_signalSources;
    std::vector<GtkDialog*> m_openBoxes;
    OwnedSource m_activationCheck;
};

}
