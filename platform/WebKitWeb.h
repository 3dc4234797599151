#pragma once

#include "GObjectRef.h"
#include "RestrictionStore.h"
#include "Web.h"

#include <webkit2/webkit2.h>

namespace quire {

// The Web control over WebKitGTK, reached through the table of WebKitLibrary.h.
// The engine's signals arrive on the main loop and are raised as the control's events:
//   decide-policy, navigation action   -> OnBeforeNavigate (its decision used or ignored)
//   create                              -> OnNewWindow (no window made; allowed,
//                                          the address opens in this view)
//   load-failed (not a cancellation), and a main page answered with an
//   HTTP error status                   -> OnNavigateError
//   estimated-load-progress             -> OnProgressChange (ProgressMax 100)
//   load-changed FINISHED               -> OnDocumentComplete
// A main page answered "not found" is shown as a page of the viewer's own
// (NotFoundPage.h) under the address asked for, not as the server's empty answer.
//
// It obeys the restrictions as it finds them in the store at the moment
// they matter, since another book of the same user may change them:
//   ContextMenuKey        no context menu on the page
//   NewWindowKey          no "... in New Window" items in the context menu
//   DownloadKey           no download of any kind, no "Download ..." items
//   DownloadFolderKey     a download goes to the fixed download folder, and
//                         nobody else gets to choose its destination
//   FullScreenKey         no full screen, neither from a page nor from a video
// With a value at 0 the engine does what it does on its own. The engine has no
// Save As command or key of its own, so a download is the only way to save.
class WebKitWeb final : public Web {
public:
    // downloadFolder: where downloads go while the folder may not be chosen.
    // Loads the engine if nobody has yet; throws when it cannot be loaded.
    explicit WebKitWeb(const RestrictionStore&, std::string downloadFolder = DefaultDownloadFolder());
    ~WebKitWeb() override;
    WebKitWeb(const WebKitWeb&) = delete;
    WebKitWeb& operator=(const WebKitWeb&) = delete;

    GtkWidget* Widget() override { return GTK_WIDGET(m_view.Get()); }

    void Navigate(const std::string& url) override;
    // Starts the engine on the blank page before the viewer's windows exist:
    // the engine's page process takes longer to start than the viewer does.
    // The viewer's own first navigation, to the blank page, then finds it
    // under way and is not asked again.
    void StartOnBlankPage();
    void GoBack() override;
    void GoForward() override;
    void Stop() override;
    void Refresh() override;

    // The page shown, not one that is still being requested.
    std::string CurrentUri() const override { return m_committedUri; }
    bool Busy() const override;

    void SetCursor(WebCursor) override;
    WebCursor Cursor() const override { return m_cursor; }

    bool HasTakenFocus() const override { return m_hasTakenFocus; }

    void Print(GtkWindow* parent) override;

    void FindText(const std::string& text) override;
    void FindNext() override;
    void FindPrevious() override;
    void FindEnd() override;

    void SetZoomLevel(double level) override;
    double ZoomLevel() const override;

    WebKitWebView* View() const { return m_view.Get(); }

    // The user's download folder, else the home folder.
    static std::string DefaultDownloadFolder();

private:
    void ConnectSignals();
    // The control of a view, or null once the control has gone.
    static WebKitWeb* ControlOfView(gpointer view);

    gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType);
    bool DecideNavigation(WebKitPolicyDecision*);
    bool DecideResponse(WebKitPolicyDecision*);
    // Loads the viewer's not-found page where the failing load is the one
    // whose answer was turned away for it.
    bool ShowNotFoundPage(const char* failingUri);
    GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*);
    gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*);
    void OnLoadChanged(WebKitWebView*, WebKitLoadEvent);
    void OnProgressNotify(GObject*, GParamSpec*);
    gboolean OnFocusIn(GtkWidget*, GdkEvent*);
    void OnRealize(GtkWidget*);
    void OnWindowCursorChanged(GObject* window, GParamSpec*);
    void OnFoundText(WebKitFindController*, guint matchCount);
    void OnFailedToFindText(WebKitFindController*);
    void OnCountedMatches(WebKitFindController*, guint matchCount);

    // The restriction values (WebKitWebLockDown.cpp).
    gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*);
    gboolean OnEnterFullscreen(WebKitWebView*);
    gboolean OnUserInput(GtkWidget*, GdkEvent*);
    void OnDownloadStarted(WebKitWebContext*, WebKitDownload*);
    static gboolean OnDecideDestination(WebKitDownload*, gchar* suggestedName, gpointer view);
    void FollowTheatreModeValue();
    bool Restricted(const char* key) const { return m_restrictions.IsRestricted(key); }

    WebKitFindController* Finder() const;
    void RaiseFindStep(bool found);
    void RaiseNavigateError();
    void ApplyCursor();

    const RestrictionStore& m_restrictions;
    std::string m_downloadFolder;
    GObjectRef<WebKitWebView> m_view;
    WebCursor m_cursor = WebCursor::Default;
    GObjectRef<GdkCursor> m_hourglass;
    bool m_hasTakenFocus = false;
    // The address of the page shown: the view's own URI already names a
    // page that is only requested.
    std::string m_committedUri;
    bool m_startedOnBlankPage = false;
    // A main page answered not-found, on its way to the viewer's own page:
    // the answer is turned away, the page in its place requested, then loading.
    enum class NotFoundStep { None, AnswerTurnedAway, PageRequested, PageLoading };
    NotFoundStep m_notFoundStep = NotFoundStep::None;
    std::string m_notFoundUri;
};

}
