// How the Web control obeys the restriction values: the context menu, full
// screen and downloads.

#include "WebKitLibrary.h"
#include "WebKitWeb.h"

#include "GlibOwners.h"
#include "SignalConnection.h"

#include <memory>
#include <vector>

namespace quire {

namespace {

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
    for (GList* item = WebKit().context_menu_get_items(menu); item; item = item->next) {
        auto* menuItem = static_cast<WebKitContextMenuItem*>(item->data);
        if (matches(WebKit().context_menu_item_get_stock_action(menuItem)))
            doomed.push_back(menuItem);
    }
    for (WebKitContextMenuItem* menuItem : doomed)
        WebKit().context_menu_remove(menu, menuItem);
}

}

gboolean WebKitWeb::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*)
{
    try {
        if (Restricted(ContextMenuKey))
            return TRUE;
        bool noNewWindow = Restricted(NewWindowKey);
        bool noSave = Restricted(DownloadKey);
        bool noFullScreen = Restricted(FullScreenKey);
        RemoveMenuItems(menu, [&](WebKitContextMenuAction action) {
            return (noNewWindow && IsNewWindowAction(action)) || (noSave && IsDownloadAction(action))
                || (noFullScreen && action == WEBKIT_CONTEXT_MENU_ACTION_ENTER_VIDEO_FULLSCREEN);
        });
        return FALSE;
    } catch (...) {
        // No menu rather than one that may still hold what is switched off.
        ReportEscapingError();
        return TRUE;
    }
}

// A page may ask for full screen only from a click or a key, so the engine's
// full-screen switch follows the value just before it sees either: the page
// is then refused as by a browser without full screen.
void WebKitWeb::FollowTheatreModeValue()
{
    WebKitSettings* settings = WebKit().web_view_get_settings(m_view.Get());
    gboolean allowed = Restricted(FullScreenKey) ? FALSE : TRUE;
    if (WebKit().settings_get_enable_fullscreen(settings) != allowed)
        WebKit().settings_set_enable_fullscreen(settings, allowed);
}

gboolean WebKitWeb::OnUserInput(GtkWidget*, GdkEvent*)
{
    FollowTheatreModeValue();
    return FALSE;
}

// Should a request come through all the same, the window stays as it is.
gboolean WebKitWeb::OnEnterFullscreen(WebKitWebView*)
{
    return Restricted(FullScreenKey) ? TRUE : FALSE;
}

// Every way the engine saves something to disk is a download: a link with a
// download attribute, an answer it cannot show, a context menu item.
void WebKitWeb::OnDownloadStarted(WebKitWebContext*, WebKitDownload* download)
{
    if (WebKit().download_get_web_view(download) != m_view.Get())
        return;
    if (Restricted(DownloadKey)) {
        WebKit().download_cancel(download);
        return;
    }
    // The download may outlive the control, not the view it was started from.
    g_signal_connect_object(download, "decide-destination", G_CALLBACK(GuardedCallback<&WebKitWeb::OnDecideDestination>),
        m_view.Get(), GConnectFlags(0));
}

gboolean WebKitWeb::OnDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer view)
{
    WebKitWeb* self = ControlOfView(view);
    if (!self || !self->Restricted(DownloadFolderKey))
        return FALSE;
    // Decided here, so no later handler can offer a choice of folder.
    std::string name = OwnedText(g_path_get_basename(suggestedName ? suggestedName : "")).String();
    if (name.empty() || name == "." || name == "/")
        name = "download";
    OwnedText path(g_build_filename(self->m_downloadFolder.c_str(), name.c_str(), nullptr));
    OwnedText uri(g_filename_to_uri(path.Get(), nullptr, nullptr));
    if (!uri) {
        WebKit().download_cancel(download);
        return TRUE;
    }
    WebKit().download_set_destination(download, uri.Get());
    return TRUE;
}

}
