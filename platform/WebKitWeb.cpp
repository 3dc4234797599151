#include "WebKitWeb.h"

#include "NotFoundPage.h"
#include "SignalConnection.h"
#include "WebKitLibrary.h"

#include <utility>

namespace quire {

namespace {

bool IsCancellation(GError* error)
{
    // A navigation replaced by another one, stopped, or turned away by our
    // own policy decision: the engine reports these as failures, the
    // control does not.
    return g_error_matches(error, WebKit().network_error_quark(), WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(
            error, WebKit().policy_error_quark(), WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
}

void ReleasePrintOperation(WebKitPrintOperation* operation, gpointer)
{
    g_object_unref(operation);
}

// Case-insensitive, and no wrapping round: the last match is the last one.
constexpr guint32 FindOptions = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
// Enough for any page of a book; the count stops there.
constexpr guint MaxCountedMatches = 10000;

constexpr guint NotFoundStatus = 404;

constexpr const char* BlankPage = "about:blank";

// The view's control, for signals of objects that may outlive it.
constexpr const char* ControlKey = "quire-web-control";

}

WebKitWeb::WebKitWeb(const RestrictionStore& restrictions, std::string downloadFolder)
    : m_restrictions(restrictions)
    , m_downloadFolder(std::move(downloadFolder))
    , m_view(GObjectRef<WebKitWebView>::Adopt(AsWebView(WebKit().web_view_new())))
{
    ConnectSignals();
    FollowTheatreModeValue();
    gtk_widget_show(Widget());
}

void WebKitWeb::ConnectSignals()
{
    WebKitWebView* view = m_view.Get();
    g_object_set_data(G_OBJECT(view), ControlKey, this);
    ConnectSignal<&WebKitWeb::OnDecidePolicy>(view, "decide-policy", this);
    ConnectSignal<&WebKitWeb::OnCreate>(view, "create", this);
    ConnectSignal<&WebKitWeb::OnLoadFailed>(view, "load-failed", this);
    ConnectSignal<&WebKitWeb::OnLoadChanged>(view, "load-changed", this);
    ConnectSignal<&WebKitWeb::OnProgressNotify>(view, "notify::estimated-load-progress", this);
    ConnectSignal<&WebKitWeb::OnFocusIn>(view, "focus-in-event", this);
    ConnectSignalAfter<&WebKitWeb::OnRealize>(view, "realize", this);
    ConnectSignal<&WebKitWeb::OnContextMenu>(view, "context-menu", this);
    ConnectSignal<&WebKitWeb::OnEnterFullscreen>(view, "enter-fullscreen", this);
    ConnectSignal<&WebKitWeb::OnUserInput>(view, "button-press-event", this);
    ConnectSignal<&WebKitWeb::OnUserInput>(view, "key-press-event", this);
    WebKitFindController* finder = Finder();
    ConnectSignal<&WebKitWeb::OnFoundText>(finder, "found-text", this);
    ConnectSignal<&WebKitWeb::OnFailedToFindText>(finder, "failed-to-find-text", this);
    ConnectSignal<&WebKitWeb::OnCountedMatches>(finder, "counted-matches", this);
    ConnectSignal<&WebKitWeb::OnDownloadStarted>(WebKit().web_view_get_context(view), "download-started", this);
}

WebKitWeb::~WebKitWeb()
{
    WebKitWebView* view = m_view.Get();
    g_signal_handlers_disconnect_by_data(WebKit().web_view_get_context(view), this);
    g_object_set_data(G_OBJECT(view), ControlKey, nullptr);
    g_signal_handlers_disconnect_by_data(view, this);
    g_signal_handlers_disconnect_by_data(Finder(), this);
    if (GdkWindow* window = gtk_widget_get_window(Widget()))
        g_signal_handlers_disconnect_by_data(window, this);
    gtk_widget_destroy(Widget());
}

WebKitWeb* WebKitWeb::ControlOfView(gpointer view)
{
    return static_cast<WebKitWeb*>(g_object_get_data(G_OBJECT(view), ControlKey));
}

void WebKitWeb::Navigate(const std::string& url)
{
    if (std::exchange(m_startedOnBlankPage, false) && url == BlankPage)
        return;
    WebKit().web_view_load_uri(m_view.Get(), url.c_str());
}

void WebKitWeb::StartOnBlankPage()
{
    Navigate(BlankPage);
    m_startedOnBlankPage = true;
}

void WebKitWeb::GoBack()
{
    if (WebKit().web_view_can_go_back(m_view.Get()))
        WebKit().web_view_go_back(m_view.Get());
}

void WebKitWeb::GoForward()
{
    if (WebKit().web_view_can_go_forward(m_view.Get()))
        WebKit().web_view_go_forward(m_view.Get());
}

void WebKitWeb::Stop()
{
    WebKit().web_view_stop_loading(m_view.Get());
}

void WebKitWeb::Refresh()
{
    WebKit().web_view_reload(m_view.Get());
}

bool WebKitWeb::Busy() const
{
    return WebKit().web_view_is_loading(m_view.Get());
}

void WebKitWeb::SetCursor(WebCursor cursor)
{
    m_cursor = cursor;
    ApplyCursor();
}

void WebKitWeb::ApplyCursor()
{
    GdkWindow* window = gtk_widget_get_window(Widget());
    if (!window)
        return;
    if (m_cursor == WebCursor::Default) {
        gdk_window_set_cursor(window, nullptr);
        return;
    }
    if (!m_hourglass)
        m_hourglass = GObjectRef<GdkCursor>::Adopt(gdk_cursor_new_from_name(gdk_window_get_display(window), "wait"));
    gdk_window_set_cursor(window, m_hourglass.Get());
}

// The engine sets the cursor of the page as the pointer moves over it; the
// hourglass stays until the control is told otherwise.
void WebKitWeb::OnWindowCursorChanged(GObject* window, GParamSpec*)
{
    if (m_cursor == WebCursor::Hourglass && gdk_window_get_cursor(GDK_WINDOW(window)) != m_hourglass.Get())
        ApplyCursor();
}

void WebKitWeb::Print(GtkWindow* parent)
{
    WebKitPrintOperation* operation = WebKit().print_operation_new(m_view.Get());
    WebKitPrintOperationResponse response = WebKit().print_operation_run_dialog(operation, parent);
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
        // Printing goes on after the dialog; the operation lives until it ends.
        g_signal_connect(operation, "finished", G_CALLBACK(GuardedCallback<&ReleasePrintOperation>), nullptr);
        return;
    }
    g_object_unref(operation);
}

WebKitFindController* WebKitWeb::Finder() const
{
    return WebKit().web_view_get_find_controller(m_view.Get());
}

void WebKitWeb::FindText(const std::string& text)
{
    if (text.empty()) {
        WebKit().find_controller_search_finish(Finder());
        if (OnMatchesCounted)
            OnMatchesCounted(0);
        return;
    }
    WebKit().find_controller_search(Finder(), text.c_str(), FindOptions, MaxCountedMatches);
    WebKit().find_controller_count_matches(Finder(), text.c_str(), FindOptions, MaxCountedMatches);
}

void WebKitWeb::FindNext()
{
    if (WebKit().find_controller_get_search_text(Finder()))
        WebKit().find_controller_search_next(Finder());
}

void WebKitWeb::FindPrevious()
{
    if (WebKit().find_controller_get_search_text(Finder()))
        WebKit().find_controller_search_previous(Finder());
}

void WebKitWeb::FindEnd()
{
    WebKit().find_controller_search_finish(Finder());
}

void WebKitWeb::RaiseFindStep(bool found)
{
    if (OnFindStep)
        OnFindStep(found);
}

void WebKitWeb::OnFoundText(WebKitFindController*, guint)
{
    RaiseFindStep(true);
}

void WebKitWeb::OnFailedToFindText(WebKitFindController*)
{
    RaiseFindStep(false);
}

void WebKitWeb::OnCountedMatches(WebKitFindController*, guint matchCount)
{
    if (OnMatchesCounted)
        OnMatchesCounted(matchCount);
}

void WebKitWeb::SetZoomLevel(double level)
{
    WebKit().web_view_set_zoom_level(m_view.Get(), level);
}

double WebKitWeb::ZoomLevel() const
{
    return WebKit().web_view_get_zoom_level(m_view.Get());
}

void WebKitWeb::RaiseNavigateError()
{
    if (OnNavigateError)
        OnNavigateError();
}

// An error escaping a handler lets the engine decide on its own.
gboolean WebKitWeb::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return DecideNavigation(decision) ? TRUE : FALSE;
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return DecideResponse(decision) ? TRUE : FALSE;
    return FALSE;
}

bool WebKitWeb::DecideNavigation(WebKitPolicyDecision* decision)
{
    WebKitNavigationAction* action
        = WebKit().navigation_policy_decision_get_navigation_action(AsNavigationDecision(decision));
    const char* uri = WebKit().uri_request_get_uri(WebKit().navigation_action_get_request(action));
    NavigationDecision asked(uri ? uri : "");
    if (OnBeforeNavigate)
        OnBeforeNavigate(asked);
    if (asked.Ignored())
        WebKit().policy_decision_ignore(decision);
    else
        WebKit().policy_decision_use(decision);
    return true;
}

// The server's not-found answer has no body worth showing: the main frame
// shows the viewer's own page in its place, under the address asked for, so
// Back and Refresh behave as on any page. The page is loaded when the engine
// reports the answer turned away, where it keeps the history as for an
// error page of its own (loaded at once, after a step back or forward the
// page would become a further step). Other answers go on as the engine decides.
bool WebKitWeb::DecideResponse(WebKitPolicyDecision* decision)
{
    WebKitResponsePolicyDecision* responseDecision = AsResponseDecision(decision);
    if (!WebKit().response_policy_decision_is_main_frame_main_resource(responseDecision))
        return false;
    WebKitURIResponse* response = WebKit().response_policy_decision_get_response(responseDecision);
    if (WebKit().uri_response_get_status_code(response) != NotFoundStatus)
        return false;
    const char* uri = WebKit().uri_response_get_uri(response);
    m_notFoundUri = uri ? uri : "";
    m_notFoundStep = NotFoundStep::AnswerTurnedAway;
    WebKit().policy_decision_ignore(decision);
    return true;
}

bool WebKitWeb::ShowNotFoundPage(const char* failingUri)
{
    if (m_notFoundStep != NotFoundStep::AnswerTurnedAway || !failingUri || m_notFoundUri != failingUri)
        return false;
    m_notFoundStep = NotFoundStep::PageRequested;
    std::string page = NotFoundPageHtml(m_notFoundUri);
    WebKit().web_view_load_alternate_html(m_view.Get(), page.c_str(), m_notFoundUri.c_str(), m_notFoundUri.c_str());
    return true;
}

// The book lives in one window: no second view is made. What the page
// asked to open in one opens here when the handler allows it.
GtkWidget* WebKitWeb::OnCreate(WebKitWebView*, WebKitNavigationAction* action)
{
    const char* uri = WebKit().uri_request_get_uri(WebKit().navigation_action_get_request(action));
    NavigationDecision asked(uri ? uri : "");
    if (OnNewWindow)
        OnNewWindow(asked);
    if (!asked.Ignored() && !asked.Url().empty())
        Navigate(asked.Url());
    return nullptr;
}

// The engine goes on with its own handling of the failure, but for the
// answer turned away for the not-found page.
gboolean WebKitWeb::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingUri, GError* error)
{
    if (!IsCancellation(error)) {
        m_notFoundStep = NotFoundStep::None;
        RaiseNavigateError();
        return FALSE;
    }
    return ShowNotFoundPage(failingUri) ? TRUE : FALSE;
}

// For the not-found page the control raises what it raised when the engine
// showed the server's answer itself: the error once the page is committed
// (a handler then finds the control on the missing page, not still on the
// one before), one completion at the end.
void WebKitWeb::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event)
{
    switch (event) {
    case WEBKIT_LOAD_STARTED:
        m_notFoundStep = m_notFoundStep == NotFoundStep::PageRequested ? NotFoundStep::PageLoading : NotFoundStep::None;
        return;
    case WEBKIT_LOAD_COMMITTED: {
        const char* uri = WebKit().web_view_get_uri(view);
        m_committedUri = uri ? uri : "";
        if (std::exchange(m_notFoundStep, NotFoundStep::None) == NotFoundStep::PageLoading) {
            RaiseNavigateError();
            return;
        }
        // A page answered with an error status is a failed navigation, as
        // the not-found answer of the page server is.
        WebKitWebResource* resource = WebKit().web_view_get_main_resource(view);
        WebKitURIResponse* response = resource ? WebKit().web_resource_get_response(resource) : nullptr;
        if (response && WebKit().uri_response_get_status_code(response) >= 400)
            RaiseNavigateError();
        return;
    }
    case WEBKIT_LOAD_FINISHED:
        // The end of the answer turned away: the navigation completes with the page in its place.
        if (m_notFoundStep == NotFoundStep::PageRequested)
            return;
        if (OnDocumentComplete)
            OnDocumentComplete();
        return;
    default:
        return;
    }
}

void WebKitWeb::OnProgressNotify(GObject*, GParamSpec*)
{
    if (!OnProgressChange)
        return;
    double progress = WebKit().web_view_get_estimated_load_progress(m_view.Get());
    OnProgressChange(static_cast<int>(progress * 100.0 + 0.5), 100);
}

std::string WebKitWeb::DefaultDownloadFolder()
{
    const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    return folder ? folder : g_get_home_dir();
}

gboolean WebKitWeb::OnFocusIn(GtkWidget*, GdkEvent*)
{
    m_hasTakenFocus = true;
    return FALSE;
}

void WebKitWeb::OnRealize(GtkWidget* view)
{
    ConnectSignal<&WebKitWeb::OnWindowCursorChanged>(gtk_widget_get_window(view), "notify::cursor", this);
    ApplyCursor();
}

}
