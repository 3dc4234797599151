#include "WebKitWeb.h"

#include "Application.h"

#include <glibmm/wrap.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <memory>
#include <vector>

namespace quire {

namespace {

// Events are raised from the engine's C callbacks: an error escaping a
// handler goes to the standard error report here instead of unwinding
// through the engine.
template<typename Call>
void Guarded(Call&& call)
{
    try {
        call();
    } catch (...) {
        ReportEscapingError();
    }
}

// The same for a callback that answers the engine: after an error it gives
// the engine the answer that lets it go on with its own handling.
template<typename Call>
gboolean GuardedAnswer(gboolean answerAfterError, Call&& call)
{
    try {
        return call();
    } catch (...) {
        ReportEscapingError();
        return answerAfterError;
    }
}

bool IsCancellation(GError* error)
{
    // A navigation replaced by another one, stopped, or turned away by our
    // own policy decision: the engine reports these as failures, the
    // control does not.
    return g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

void ReleasePrintOperation(WebKitPrintOperation* operation, gpointer)
{
    g_object_unref(operation);
}

// The view's control, for signals of objects that may outlive it.
constexpr const char* ControlKey = "quire-web-control";

bool IsNewWindowAction(WebKitContextMenuAction action)
{
    return action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW
        || action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW
        || action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW
        || action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW
        || action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW;
}

bool IsDownloadAction(WebKitContextMenuAction action)
{
    return action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK
        || action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK
        || action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK
        || action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK;
}

template<typename Predicate>
void RemoveMenuItems(WebKitContextMenu* menu, Predicate&& matches)
{
    std::vector<WebKitContextMenuItem*> doomed;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* menuItem = static_cast<WebKitContextMenuItem*>(item->data);
        if (matches(webkit_context_menu_item_get_stock_action(menuItem)))
            doomed.push_back(menuItem);
    }
    for (WebKitContextMenuItem* menuItem : doomed)
        webkit_context_menu_remove(menu, menuItem);
}

}

WebKitWeb::WebKitWeb(const RestrictionStore& restrictions, std::string downloadFolder)
    : m_restrictions(restrictions)
    , m_downloadFolder(std::move(downloadFolder))
{
    m_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    g_object_ref_sink(m_view);
    g_object_set_data(G_OBJECT(m_view), ControlKey, this);

    g_signal_connect(m_view, "decide-policy", G_CALLBACK(&WebKitWeb::OnDecidePolicy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(&WebKitWeb::OnCreate), this);
    g_signal_connect(m_view, "load-failed", G_CALLBACK(&WebKitWeb::OnLoadFailed), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(&WebKitWeb::OnLoadChanged), this);
    g_signal_connect(m_view, "notify::estimated-load-progress", G_CALLBACK(&WebKitWeb::OnProgressNotify), this);
    g_signal_connect(m_view, "focus-in-event", G_CALLBACK(&WebKitWeb::OnFocusIn), this);
    g_signal_connect_after(m_view, "realize", G_CALLBACK(&WebKitWeb::OnRealize), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(&WebKitWeb::OnContextMenu), this);
    g_signal_connect(m_view, "enter-fullscreen", G_CALLBACK(&WebKitWeb::OnEnterFullscreen), this);
    g_signal_connect(m_view, "button-press-event", G_CALLBACK(&WebKitWeb::OnUserInput), this);
    g_signal_connect(m_view, "key-press-event", G_CALLBACK(&WebKitWeb::OnUserInput), this);
    g_signal_connect(webkit_web_view_get_context(m_view), "download-started",
        G_CALLBACK(&WebKitWeb::OnDownloadStarted), this);
    FollowTheatreModeValue();
    gtk_widget_show(GTK_WIDGET(m_view));
}

WebKitWeb::~WebKitWeb()
{
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_context(m_view), this);
    g_object_set_data(G_OBJECT(m_view), ControlKey, nullptr);
    g_signal_handlers_disconnect_by_data(m_view, this);
    if (GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_view)))
        g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(GTK_WIDGET(m_view));
    g_object_unref(m_view);
    if (m_hourglass)
        g_object_unref(m_hourglass);
}

Gtk::Widget& WebKitWeb::Widget()
{
    return *Glib::wrap(GTK_WIDGET(m_view));
}

void WebKitWeb::Navigate(const std::string& url)
{
    webkit_web_view_load_uri(m_view, url.c_str());
}

void WebKitWeb::GoBack()
{
    if (webkit_web_view_can_go_back(m_view))
        webkit_web_view_go_back(m_view);
}

void WebKitWeb::GoForward()
{
    if (webkit_web_view_can_go_forward(m_view))
        webkit_web_view_go_forward(m_view);
}

void WebKitWeb::Stop()
{
    webkit_web_view_stop_loading(m_view);
}

void WebKitWeb::Refresh()
{
    webkit_web_view_reload(m_view);
}

std::string WebKitWeb::LocationURL() const
{
    return m_committedUri;
}

bool WebKitWeb::Busy() const
{
    return webkit_web_view_is_loading(m_view);
}

void WebKitWeb::SetCursor(WebCursor cursor)
{
    m_cursor = cursor;
    ApplyCursor();
}

void WebKitWeb::ApplyCursor()
{
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_view));
    if (!window)
        return;
    if (m_cursor == WebCursor::Default) {
        gdk_window_set_cursor(window, nullptr);
        return;
    }
    if (!m_hourglass)
        m_hourglass = gdk_cursor_new_from_name(gdk_window_get_display(window), "wait");
    gdk_window_set_cursor(window, m_hourglass);
}

// The engine sets the cursor of the page as the pointer moves over it; the
// hourglass stays until the control is told otherwise.
void WebKitWeb::OnWindowCursorChanged(GObject* window, GParamSpec*, gpointer selfPointer)
{
    auto* self = static_cast<WebKitWeb*>(selfPointer);
    if (self->m_cursor == WebCursor::Hourglass && gdk_window_get_cursor(GDK_WINDOW(window)) != self->m_hourglass)
        self->ApplyCursor();
}

void WebKitWeb::Print(Gtk::Window& parent)
{
    WebKitPrintOperation* operation = webkit_print_operation_new(m_view);
    WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(operation, parent.gobj());
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // Printing goes on after the dialog; the operation lives until it ends.
        g_signal_connect(operation, "finished", G_CALLBACK(&ReleasePrintOperation), nullptr);
        return;
    }
    g_object_unref(operation);
}

bool WebKitWeb::RaiseBeforeNavigate(const std::string& url)
{
    bool cancel = false;
    if (OnBeforeNavigate)
        Guarded([&] { OnBeforeNavigate(url, cancel); });
    return cancel;
}

bool WebKitWeb::RaiseNewWindow()
{
    bool cancel = false;
    if (OnNewWindow)
        Guarded([&] { OnNewWindow(cancel); });
    return cancel;
}

void WebKitWeb::RaiseNavigateError()
{
    if (OnNavigateError)
        Guarded([&] { OnNavigateError(); });
}

gboolean WebKitWeb::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    if (static_cast<WebKitWeb*>(self)->RaiseBeforeNavigate(uri ? uri : ""))
        webkit_policy_decision_ignore(decision);
    else
        webkit_policy_decision_use(decision);
    return TRUE;
}

GtkWidget* WebKitWeb::OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self)
{
    // The book lives in one window: whether or not the handler cancels, no
    // second view is made.
    static_cast<WebKitWeb*>(self)->RaiseNewWindow();
    return nullptr;
}

gboolean WebKitWeb::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self)
{
    if (!IsCancellation(error))
        static_cast<WebKitWeb*>(self)->RaiseNavigateError();
    // The engine goes on with its own handling of the failure.
    return FALSE;
}

void WebKitWeb::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer selfPointer)
{
    auto* self = static_cast<WebKitWeb*>(selfPointer);
    if (event == WEBKIT_LOAD_COMMITTED) {
        const char* uri = webkit_web_view_get_uri(view);
        self->m_committedUri = uri ? uri : "";
        // A page answered with an error status is a failed navigation, as
        // the not-found answer of the page server is.
        WebKitWebResource* resource = webkit_web_view_get_main_resource(view);
        WebKitURIResponse* response = resource ? webkit_web_resource_get_response(resource) : nullptr;
        if (response && webkit_uri_response_get_status_code(response) >= 400)
            self->RaiseNavigateError();
        return;
    }
    if (event == WEBKIT_LOAD_FINISHED && self->OnDocumentComplete)
        Guarded([&] { self->OnDocumentComplete(); });
}

void WebKitWeb::OnProgressNotify(GObject*, GParamSpec*, gpointer selfPointer)
{
    auto* self = static_cast<WebKitWeb*>(selfPointer);
    if (!self->OnProgressChange)
        return;
    double progress = webkit_web_view_get_estimated_load_progress(self->m_view);
    Guarded([&] { self->OnProgressChange(static_cast<int>(progress * 100.0 + 0.5), 100); });
}

gboolean WebKitWeb::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer selfPointer)
{
    auto* self = static_cast<WebKitWeb*>(selfPointer);
    // A store that cannot be read shows no menu rather than an unrestricted one.
    return GuardedAnswer(TRUE, [&]() -> gboolean {
        if (self->Restricted(NoBrowserContextMenu))
            return TRUE;
        bool noNewWindow = self->Restricted(NoFileNew);
        bool noSave = self->Restricted(NoBrowserSaveAs);
        bool noFullScreen = self->Restricted(NoTheaterMode);
        RemoveMenuItems(menu, [&](WebKitContextMenuAction action) {
            return (noNewWindow && IsNewWindowAction(action)) || (noSave && IsDownloadAction(action))
                || (noFullScreen && action == WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN);
        });
        return FALSE;
    });
}

// A page may ask for full screen only from a click or a key, so the engine's
// full-screen switch follows the value just before it sees either: the page
// is then refused as by a browser without full screen.
void WebKitWeb::FollowTheatreModeValue()
{
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    gboolean allowed = Restricted(NoTheaterMode) ? FALSE : TRUE;
    if (webkit_settings_get_enable_fullscreen(settings) != allowed)
        webkit_settings_set_enable_fullscreen(settings, allowed);
}

gboolean WebKitWeb::OnUserInput(GtkWidget*, GdkEvent*, gpointer self)
{
    Guarded([&] { static_cast<WebKitWeb*>(self)->FollowTheatreModeValue(); });
    return FALSE;
}

// Should a request come through all the same, the window stays as it is.
gboolean WebKitWeb::OnEnterFullscreen(WebKitWebView*, gpointer self)
{
    return GuardedAnswer(TRUE, [&]() -> gboolean {
        return static_cast<WebKitWeb*>(self)->Restricted(NoTheaterMode) ? TRUE : FALSE;
    });
}

// Every way the engine saves something to disk is a download: a link with a
// download attribute, an answer it cannot show, a context menu item.
void WebKitWeb::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer selfPointer)
{
    auto* self = static_cast<WebKitWeb*>(selfPointer);
    if (webkit_download_get_web_view(download) != self->m_view)
        return;
    bool restricted = true;
    Guarded([&] { restricted = self->Restricted(NoBrowserSaveAs); });
    if (restricted) {
        webkit_download_cancel(download);
        return;
    }
    g_signal_connect_object(download, "decide-destination", G_CALLBACK(&WebKitWeb::OnDecideDestination), self->m_view,
        GConnectFlags(0));
}

gboolean WebKitWeb::OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer view)
{
    auto* self = static_cast<WebKitWeb*>(g_object_get_data(G_OBJECT(view), ControlKey));
    bool restricted = true;
    if (self)
        Guarded([&] { restricted = self->Restricted(NoSelectDownloadDir); });
    if (!self || !restricted)
        return FALSE;
    // Decided here, so no later handler can offer a choice of folder.
    std::unique_ptr<char, decltype(&g_free)> baseName(g_path_get_basename(suggestedName ? suggestedName : ""), g_free);
    std::string name = baseName.get();
    if (name.empty() || name == "." || name == "/")
        name = "download";
    std::unique_ptr<char, decltype(&g_free)> path(
        g_build_filename(self->m_downloadFolder.c_str(), name.c_str(), nullptr), g_free);
    std::unique_ptr<char, decltype(&g_free)> uri(g_filename_to_uri(path.get(), nullptr, nullptr), g_free);
    if (!uri) {
        webkit_download_cancel(download);
        return TRUE;
    }
    webkit_download_set_destination(download, uri.get());
    return TRUE;
}

std::string WebKitWeb::DefaultDownloadFolder()
{
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder ? folder : g_get_home_dir();
}

gboolean WebKitWeb::OnFocusIn(GtkWidget*, GdkEvent*, gpointer self)
{
    static_cast<WebKitWeb*>(self)->m_inPlaceActive = true;
    return FALSE;
}

void WebKitWeb::OnRealize(GtkWidget* view, gpointer self)
{
    g_signal_connect(gtk_widget_get_window(view), "notify::cursor", G_CALLBACK(&WebKitWeb::OnWindowCursorChanged), self);
    static_cast<WebKitWeb*>(self)->ApplyCursor();
}

}
