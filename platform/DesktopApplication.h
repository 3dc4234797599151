#pragma once

#include "Application.h"

#include <gtkmm/dialog.h>
#include <gtkmm/messagedialog.h>
#include <sigc++/connection.h>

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
    // exeName: the path the book is read from; /proc/self/exe for the viewer.
    explicit DesktopApplication(std::string exeName);
    ~DesktopApplication() override;
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    std::string ExeName() const override { return m_exeName; }
    void Run() override;
    void ProcessMessages() override;
    void Terminate() override;
    bool Terminated() const override { return m_terminated; }

    void SetTitle(const std::string& utf8Title) override;
    std::string Title() const override { return m_title; }
    void SetIcon(const Glib::RefPtr<Gdk::Pixbuf>&) override;

    void ShowMessageBox(const std::string& text, const std::string& caption) override;
    void ReportError(const std::string& text) override;

    void SetOnActivate(ActivationHandler handler) override { m_onActivate = std::move(handler); }
    void SetOnDeactivate(ActivationHandler handler) override { m_onDeactivate = std::move(handler); }
    void SetOnMessage(MessageFilter filter) override { m_onMessage = std::move(filter); }
    void SetOnEndSignal(ActivationHandler handler) override;

    bool Active() const { return m_active; }

private:
    static void DispatchEvent(GdkEvent*, gpointer self);
    static void DispatchUnfiltered(GdkEvent*, gpointer);
    void FilterAndDispatch(GdkEvent*);
    void ScheduleActivationCheck();
    bool CheckActivation();
    void HandleEscapingError();
    void RunMessageBox(const std::string& text, const std::string& caption, Gtk::MessageType);
    static gboolean OnEndSignal(gpointer self);

    std::string m_exeName;
    std::string m_title;
    bool m_terminated = false;
    bool m_active = false;
    bool m_activationCheckPending = false;
    ActivationHandler m_onActivate;
    ActivationHandler m_onDeactivate;
    MessageFilter m_onMessage;
    ActivationHandler m_onEndSignal;
    std::vector<guint> m_signalSources;
    std::vector<Gtk::Dialog*> m_openBoxes;
    sigc::connection m_errorReport;
    sigc::connection m_activationCheck;
};

}
