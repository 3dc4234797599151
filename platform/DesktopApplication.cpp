/*
 * Runs the program on GTK's main loop and passes GDK events, Unix signals and uncaught errors to
 * handlers its owner sets. Construction claims two process-wide hooks, the GDK event handler and
 * the escaping-error handler; both reach back to this object, and destruction gives them up. An
 * event goes through the filter and then to GTK, and a focus change also schedules an idle check
 * of activation. Quitting is a flag that is never cleared: once it is set, no main loop starts and
 * no new message box opens.
 */
#include "DesktopApplication.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdlib>
#include <exception>

namespace quire {

DesktopApplication::DesktopApplication()
{
    Install();
}

DesktopApplication::DesktopApplication(std::string bookFile)
    : m_bookFile(std::move(bookFile))
{
    Install();
}

void DesktopApplication::Install()
{
    SetEscapingErrorHandler([this] { ReportEscapingErrorInBox(); });
    gdk_event_handler_set(&DesktopApplication::DispatchEvent, this, nullptr);
}

DesktopApplication::~DesktopApplication()
{
    // GDK holds this object's pointer, so the hook must change before the object goes. A plain
    // pass-through takes its place, so GTK still gets its events.
    gdk_event_handler_set(&DesktopApplication::DispatchUnfiltered, nullptr, nullptr);
    SetEscapingErrorHandler(nullptr);
    // With the last watch gone GLib gives the signals their default action back.
    m_signalSources.clear();
}

std::string DesktopApplication::BookFile() const
{
    if (!m_bookFile.empty())
        return m_bookFile;
    return "/proc/self/exe";
}

void DesktopApplication::Run()
{
    if (!m_quitting)
        gtk_main();
}

void DesktopApplication::RunPendingEvents()
{
    // FALSE keeps an iteration from blocking when nothing is ready after all. Work that keeps
    // queuing more work keeps this loop going.
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

void DesktopApplication::Quit()
{
    // Set before the boxes are answered, so nothing that runs from here on can open another.
    m_quitting = true;
    // Copied: answering a box ends its loop, which takes it off the list.
    std::vector<GtkDialog*> boxes = m_openBoxes;
    for (GtkDialog* box : boxes)
        gtk_dialog_response(box, GTK_RESPONSE_DELETE_EVENT);
    // gtk_main_quit needs a running gtk_main; at level 0 the flag alone makes a later Run return.
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void DesktopApplication::SetOnEndSignal(ActivationHandler handler)
{
    m_onEndSignal = std::move(handler);
    // The watches look the handler up when a signal arrives, so a second call only swaps it and
    // must not attach them again.
    if (!m_signalSources.empty())
        return;
    for (int signalNumber : { SIGTERM, SIGINT, SIGHUP })
        m_signalSources.push_back(
            OwnedSource::Attach(g_unix_signal_source_new(signalNumber), &DesktopApplication::OnEndSignal, this));
}

gboolean DesktopApplication::OnEndSignal(gpointer selfPointer)
{
    auto* self = static_cast<DesktopApplication*>(selfPointer);
    if (self->m_onEndSignal)
        RunGuarded(self->m_onEndSignal);
    // A handler that did not end the program must not leave it unkillable.
    if (!self->m_quitting)
        self->Quit();
    // Keeps the watch, so a repeated signal comes here too.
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

void DesktopApplication::SetIcon(GdkPixbuf* icon)
{
    // The default serves windows made later; the loop below replaces the icon of those that
    // already exist.
    gtk_window_set_default_icon(icon);
    OwnedList windows(gtk_window_list_toplevels());
    for (GList* item = windows.Get(); item; item = item->next)
        gtk_window_set_icon(GTK_WINDOW(item->data), icon);
}

void DesktopApplication::ShowMessage(GtkWindow* parent, const std::string& title, const std::string& text)
{
    RunMessage(parent, title, text, GTK_MESSAGE_INFO);
}

void DesktopApplication::ReportError(const std::string& text)
{
    RunMessage(nullptr, m_title, text, GTK_MESSAGE_ERROR);
}

// A box runs a loop of its own, which ending the main loop would not end:
// the program closes its open boxes when it quits.
void DesktopApplication::RunMessage(
    GtkWindow* parent, const std::string& title, const std::string& text, GtkMessageType type)
{
    if (m_quitting)
        return;
    // The text goes in as an argument, not as the format, so a percent sign in it is shown as it
    // stands.
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), title.c_str());
    m_openBoxes.push_back(GTK_DIALOG(box));
    gtk_dialog_run(GTK_DIALOG(box));
    // Taken off the list before it is destroyed, or a later Quit would answer a dead dialog.
    std::erase(m_openBoxes, GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

void DesktopApplication::ReportEscapingErrorInBox()
{
    try {
        throw;
    } catch (const std::exception& error) {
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
    if (m_onMessage)
        RunGuarded([&] { m_onMessage(event, handled); });
    if (!handled)
        gtk_main_do_event(event);
    // Looked at after the dispatch, in which GTK updates the window's is-active state.
    if (event->type == GDK_FOCUS_CHANGE)
        ScheduleActivationCheck();
}

void DesktopApplication::ScheduleActivationCheck()
{
    // One check serves a burst: focus leaving one window and entering another is two events, but
    // one look at the final state.
    if (m_activationCheck.Active())
        return;
    m_activationCheck = OwnedSource::Idle(&DesktopApplication::CheckActivation, this);
}

gboolean DesktopApplication::CheckActivation(gpointer selfPointer)
{
    auto* self = static_cast<DesktopApplication*>(selfPointer);
    // Let go at once: a focus change while the handlers run schedules a fresh check.
    self->m_activationCheck.Reset();
    bool active = false;
    OwnedList windows(gtk_window_list_toplevels());
    for (GList* item = windows.Get(); item; item = item->next) {
        if (gtk_window_is_active(GTK_WINDOW(item->data)))
            active = true;
    }
    if (active == self->m_active)
        return G_SOURCE_REMOVE;
    // Stored before the handler runs, so a check made from a loop inside the handler compares with
    // the new state.
    self->m_active = active;
    auto& handler = active ? self->m_onActivate : self->m_onDeactivate;
    if (handler)
        RunGuarded(handler);
    return G_SOURCE_REMOVE;
}

}
