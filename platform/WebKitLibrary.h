#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace quire {

// The web engine, reached at run time. The viewer does not link WebKitGTK:
// on a desktop without it (KDE's stock desktop has GTK 3 but no WebKitGTK
// 4.1) the loader would stop before main and the reader would see nothing.
// Instead the engine is opened at start and its functions are looked up into
// this table; each entry has the type of the function in the engine's own
// headers, so a change of signature fails to compile.
//
// Every function the viewer calls is listed here, the type functions too
// (the engine's cast and type-check macros call them directly).
#define QUIRE_WEBKIT_FUNCTIONS(F)                                                                                      \
    F(context_menu_get_items)                                                                                          \
    F(context_menu_item_get_stock_action)                                                                              \
    F(context_menu_remove)                                                                                             \
    F(download_cancel)                                                                                                 \
    F(download_get_web_view)                                                                                           \
    F(download_set_destination)                                                                                        \
    F(find_controller_count_matches)                                                                                   \
    F(find_controller_get_search_text)                                                                                 \
    F(find_controller_search)                                                                                          \
    F(find_controller_search_finish)                                                                                   \
    F(find_controller_search_next)                                                                                     \
    F(find_controller_search_previous)                                                                                 \
    F(navigation_action_get_request)                                                                                   \
    F(navigation_policy_decision_get_navigation_action)                                                                \
    F(navigation_policy_decision_get_type)                                                                             \
    F(network_error_quark)                                                                                             \
    F(policy_decision_ignore)                                                                                          \
    F(policy_decision_use)                                                                                             \
    F(policy_error_quark)                                                                                              \
    F(print_operation_new)                                                                                             \
    F(print_operation_run_dialog)                                                                                      \
    F(response_policy_decision_get_response)                                                                           \
    F(response_policy_decision_get_type)                                                                               \
    F(response_policy_decision_is_main_frame_main_resource)                                                            \
    F(settings_get_enable_fullscreen)                                                                                  \
    F(settings_set_enable_fullscreen)                                                                                  \
    F(uri_request_get_uri)                                                                                             \
    F(uri_response_get_status_code)                                                                                    \
    F(uri_response_get_uri)                                                                                            \
    F(web_resource_get_response)                                                                                       \
    F(web_view_can_go_back)                                                                                            \
    F(web_view_can_go_forward)                                                                                         \
    F(web_view_get_context)                                                                                            \
    F(web_view_get_estimated_load_progress)                                                                            \
    F(web_view_get_find_controller)                                                                                    \
    F(web_view_get_main_resource)                                                                                      \
    F(web_view_get_settings)                                                                                           \
    F(web_view_get_type)                                                                                               \
    F(web_view_get_uri)                                                                                                \
    F(web_view_get_zoom_level)                                                                                         \
    F(web_view_go_back)                                                                                                \
    F(web_view_go_forward)                                                                                             \
    F(web_view_is_loading)                                                                                             \
    F(web_view_load_alternate_html)                                                                                    \
    F(web_view_load_uri)                                                                                               \
    F(web_view_new)                                                                                                    \
    F(web_view_reload)                                                                                                 \
    F(web_view_set_zoom_level)                                                                                         \
    F(web_view_stop_loading)

// webkit_NAME is called as WebKit().NAME(...).
struct WebKitLibrary {
#define QUIRE_WEBKIT_ENTRY(name) decltype(&::webkit_##name) name = nullptr;
    QUIRE_WEBKIT_FUNCTIONS(QUIRE_WEBKIT_ENTRY)
#undef QUIRE_WEBKIT_ENTRY
};

// The library file opened: WebKitGTK 4.1's by its versioned name. Tests name
// another one in QUIRE_WEB_ENGINE_LIBRARY to see what a reader without the
// engine sees.
std::string WebEngineLibraryName();

// Opens the engine and fills the table, once; later calls give the first
// answer. On failure whatIsMissing says what could not be found (the
// library, or a function an older engine lacks).
bool LoadWebEngine(std::string& whatIsMissing);

// The table, loading the engine on first use; throws naming what is missing
// when it cannot be loaded.
const WebKitLibrary& WebKit();

// What a reader is told when the engine cannot be loaded: the package to
// install, by distribution.
std::string WebEngineMissingMessage(const std::string& whatIsMissing);

// Writes the message to standard error and shows it in a modal message
// dialog until the reader closes it. The toolkit must be initialised.
void ShowWebEngineMissing(const std::string& whatIsMissing);

// The engine's type checks and casts, made with the table's type functions.
inline WebKitWebView* AsWebView(gpointer object)
{
    return G_TYPE_CHECK_INSTANCE_CAST(object, WebKit().web_view_get_type(), WebKitWebView);
}

inline WebKitNavigationPolicyDecision* AsNavigationDecision(WebKitPolicyDecision* decision)
{
    return G_TYPE_CHECK_INSTANCE_CAST(decision, WebKit().navigation_policy_decision_get_type(),
        WebKitNavigationPolicyDecision);
}

inline WebKitResponsePolicyDecision* AsResponseDecision(WebKitPolicyDecision* decision)
{
    return G_TYPE_CHECK_INSTANCE_CAST(decision, WebKit().response_policy_decision_get_type(),
        WebKitResponsePolicyDecision);
}

}
