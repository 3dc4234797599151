#include "DesktopApplication.h"

#include <glib-unix.h>
#include <glibmm/exceptionhandler.h>
#include <glibmm/main.h>
#include <gtk/gtk.h>
#include <gtkmm/messagedialog.h>
#include <gtkmm/window.h>

#include <csignal>

namespace quire {

void ReportEscapingError()
{
    Glib::exception_handlers_invoke();
}

DesktopApplication::DesktopApplication(std::string exeName)
    : m_exeName(std::move(exeName))
{
    m_errorReport = Glib::add_exception_handler(sigc::mem_fun(*this, &DesktopApplication::HandleEscapingError));
    gdk_event_handler_set(&DesktopApplication::DispatchEvent, this, nullptr);
}

DesktopApplication::~DesktopApplication()
{
    gdk_event_handler_set(&DesktopApplication::DispatchUnfiltered, nullptr, nullptr);
    // With the last watch gone GLib gives the signals their default action back.
    for (guint source : m_signalSources)
        g_source_remove(source);
    m_errorReport.disconnect();
    m_activationCheck.disconnect();
}

void DesktopApplication::Run()
{
    if (!m_terminated)
        gtk_main();
}

void DesktopApplication::ProcessMessages()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void DesktopApplication::Terminate()
{
    m_terminated = true;
    for (Gtk::Dialog* box : m_openBoxes)
        box->response(Gtk::RESPONSE_DELETE_EVENT);
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void DesktopApplication::SetOnEndSignal(ActivationHandler handler)
{
    m_onEndSignal = std::move(handler);
    if (!m_signalSources.empty())
        return;
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        m_signalSources.push_back(g_unix_signal_add(signalNumber, &DesktopApplication::OnEndSignal, this));
}

gboolean DesktopApplication::OnEndSignal(gpointer selfPointer)
{
    auto* self = static_cast<DesktopApplication*>(selfPointer);
    if (self->m_onEndSignal) {
        try {
            self->m_onEndSignal();
        } catch (...) {
            ReportEscapingError();
        }
    }
    // A handler that did not end the program must not leave it unkillable.
    if (!self->m_terminated)
        self->Terminate();
    return G_SOURCE_CONTINUE;
}

void DesktopApplication::SetTitle(const std::string& utf8Title)
{
    m_title = utf8Title;
    // GLib takes the program's name once; later titles live on in ours.
    static bool named = false;
    if (!named)
        g_set_application_name(utf8Title.c_str());
    named = true;
}

void DesktopApplication::SetIcon(const Glib::RefPtr<Gdk::Pixbuf>& icon)
{
    Gtk::Window::set_default_icon(icon);
    for (Gtk::Window* window : Gtk::Window::list_toplevels())
        window->set_icon(icon);
}

void DesktopApplication::ShowMessageBox(const std::string& text, const std::string& caption)
{
    RunMessageBox(text, caption, Gtk::MESSAGE_INFO);
}

void DesktopApplication::ReportError(const std::string& text)
{
    RunMessageBox(text, m_title, Gtk::MESSAGE_ERROR);
}

// A box runs a loop of its own, which ending the main loop would not end:
// the program closes its open boxes when it terminates.
void DesktopApplication::RunMessageBox(const std::string& text, const std::string& caption, Gtk::MessageType type)
{
    if (m_terminated)
        return;
    Gtk::MessageDialog box(text, false, type, Gtk::BUTTONS_OK, true);
    box.set_title(caption);
    m_openBoxes.push_back(&box);
    box.run();
    m_openBoxes.pop_back();
}

void DesktopApplication::HandleEscapingError()
{
    try {
        throw;
    } catch (const std::exception& error) {
        ReportError(error.what());
    } catch (const Glib::Exception& error) {
        ReportError(error.what());
    } catch (...) {
        ReportError("An unknown error occurred.");
    }
}

void DesktopApplication::DispatchUnfiltered(GdkEvent* event, gpointer)
{
    gtk_main_do_event(event);
}

void DesktopApplication::DispatchEvent(GdkEvent* event, gpointer self)
{
    static_cast<DesktopApplication*>(self)->FilterAndDispatch(event);
}

void DesktopApplication::FilterAndDispatch(GdkEvent* event)
{
    bool handled = false;
    if (m_onMessage) {
        try {
            m_onMessage(event, handled);
        } catch (...) {
            ReportEscapingError();
        }
    }
    if (!handled)
        gtk_main_do_event(event);
    if (event->type == GDK_FOCUS_CHANGE)
        ScheduleActivationCheck();
}

void DesktopApplication::ScheduleActivationCheck()
{
    if (m_activationCheckPending)
        return;
    m_activationCheckPending = true;
    m_activationCheck = Glib::signal_idle().connect(sigc::mem_fun(*this, &DesktopApplication::CheckActivation));
}

bool DesktopApplication::CheckActivation()
{
    m_activationCheckPending = false;
    bool active = false;
    for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
        if (window->is_active())
            active = true;
    }
    if (active == m_active)
        return false;
    m_active = active;
    auto& handler = active ? m_onActivate : m_onDeactivate;
    if (handler)
        handler();
    return false;
}

}
