#pragma once

#include "Web.h"

#include <webkit2/webkit2.h>

namespace quire {

// The Web control over WebKitGTK. The engine's signals arrive on the main
// loop and are raised as the control's events:
//   decide-policy, navigation action   -> OnBeforeNavigate2 (cancel = ignore)
//   create                              -> OnNewWindow2 (cancel = no window)
//   load-failed (not a cancellation), and a main page answered with an
//   HTTP error status                   -> OnNavigateError
//   estimated-load-progress             -> OnProgressChange (ProgressMax 100)
//   load-changed FINISHED               -> OnDocumentComplete
class WebKitWeb final : public Web {
public:
    WebKitWeb();
    ~WebKitWeb() override;
    WebKitWeb(const WebKitWeb&) = delete;
    WebKitWeb& operator=(const WebKitWeb&) = delete;

    Gtk::Widget& Widget() override;

    void Navigate(const std::string& url) override;
    void GoBack() override;
    void GoForward() override;
    void Stop() override;
    void Refresh() override;

    std::string LocationURL() const override;
    bool Busy() const override;

    void SetCursor(WebCursor) override;
    WebCursor Cursor() const override { return m_cursor; }

    bool InPlaceActive() const override { return m_inPlaceActive; }

    void Print(Gtk::Window& parent) override;

    WebKitWebView* View() const { return m_view; }

private:
    static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void OnProgressNotify(GObject*, GParamSpec*, gpointer self);
    static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer self);
    static void OnRealize(GtkWidget*, gpointer self);

    bool RaiseBeforeNavigate(const std::string& url);
    bool RaiseNewWindow();
    void RaiseNavigateError();
    void ApplyCursor();

    WebKitWebView* m_view = nullptr;
    WebCursor m_cursor = WebCursor::Default;
    bool m_inPlaceActive = false;
};

}
