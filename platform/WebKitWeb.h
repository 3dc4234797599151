#pragma once

#include "RestrictionStore.h"
#include "Web.h"

#include <webkit2/webkit2.h>

namespace quire {

// The Web control over WebKitGTK. The engine's signals arrive on the main
// loop and are raised as the control's events:
//   decide-policy, navigation action   -> OnBeforeNavigate (cancel = ignore)
//   create                              -> OnNewWindow (cancel = no window)
//   load-failed (not a cancellation), and a main page answered with an
//   HTTP error status                   -> OnNavigateError
//   estimated-load-progress             -> OnProgressChange (ProgressMax 100)
//   load-changed FINISHED               -> OnDocumentComplete
//
// It obeys the restriction values as it finds them in the store at the moment
// they matter, since another book of the same user may change them:
//   NoBrowserContextMenu  no context menu on the page
//   NoFileNew             no "... in New Window" items in the context menu
//   NoBrowserSaveAs       no download of any kind, no "Download ..." items
//   NoSelectDownloadDir   a download goes to the fixed download folder, and
//                         nobody else gets to choose its destination
//   NoTheaterMode         no full screen, neither from a page nor from a video
// With a value at 0 the engine does what it does on its own. The engine has no
// Save As command or key of its own, so a download is the only way to save.
class WebKitWeb final : public Web {
public:
    // downloadFolder: where downloads go while the folder may not be chosen.
    explicit WebKitWeb(const RestrictionStore&, std::string downloadFolder = DefaultDownloadFolder());
    ~WebKitWeb() override;
    WebKitWeb(const WebKitWeb&) = delete;
    WebKitWeb& operator=(const WebKitWeb&) = delete;

    Gtk::Widget& Widget() override;

    void Navigate(const std::string& url) override;
    void GoBack() override;
    void GoForward() override;
    void Stop() override;
    void Refresh() override;

    // The page shown, not one that is still being requested.
    std::string LocationURL() const override;
    bool Busy() const override;

    void SetCursor(WebCursor) override;
    WebCursor Cursor() const override { return m_cursor; }

    bool InPlaceActive() const override { return m_inPlaceActive; }

    void Print(Gtk::Window& parent) override;

    WebKitWebView* View() const { return m_view; }

    // The user's download folder, else the home folder.
    static std::string DefaultDownloadFolder();

private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void OnProgressNotify(GObject*, GParamSpec*, gpointer self);
    static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer self);
    static void OnRealize(GtkWidget*, gpointer self);
    static void OnWindowCursorChanged(GObject* window, GParamSpec*, gpointer self);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
    static gboolean OnEnterFullscreen(WebKitWebView*, gpointer self);
    static gboolean OnUserInput(GtkWidget*, GdkEvent*, gpointer self);
    static void OnDownloadStarted(WebKitWebContext*, WebKitDownload*, gpointer self);
    static gboolean OnDecideDestination(WebKitDownload*, gchar* suggestedName, gpointer view);

    bool RaiseBeforeNavigate(const std::string& url);
    bool RaiseNewWindow();
    void RaiseNavigateError();
    void ApplyCursor();
    void FollowTheatreModeValue();

    bool Restricted(const char* valueName) const { return m_restrictions.IsRestricted(valueName); }

    const RestrictionStore& m_restrictions;
    std::string m_downloadFolder;
    WebKitWebView* m_view = nullptr;
    WebCursor m_cursor = WebCursor::Default;
    GdkCursor* m_hourglass = nullptr;
    bool m_inPlaceActive = false;
    // The address of the page shown: the view's own URI already names a
    // page that is only requested.
    std::string m_committedUri;
};

}
