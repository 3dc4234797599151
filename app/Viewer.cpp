#include "Viewer.h"

#include "MainWindow.h"
#include "GlibOwners.h"
#include "PrivateTempFolder.h"
#include "SignalConnection.h"
#include "ViewerArt.h"

namespace quire {

namespace {

// Shows the main window once the main loop runs.
struct FirstShowing {
    MainWindow& Window;
    OwnedSource Source;

    static gboolean Run(gpointer data)
    {
        auto* showing = static_cast<FirstShowing*>(data);
        showing->Window.Show();
        return G_SOURCE_REMOVE;
    }
};

}

int RunViewer(ViewerPlatform& platform, const std::function<void(MainWindow&)>& onCreated)
{
    platform.PrepareWeb();
    // A book that was killed could not remove its media folder; this start does.
    PrivateTempFolder::RemoveAbandoned();
    platform.App().SetIcon(ViewerPicture(Art::WindowIcon).Get());
    MainWindow mainWindow(platform);
    if (onCreated)
        onCreated(mainWindow);
    FirstShowing showing { mainWindow, {} };
    showing.Source = OwnedSource::Idle(GuardedCallback<&FirstShowing::Run>, &showing);
    platform.App().Run();
    return mainWindow.StartUpFailed() ? 1 : 0;
}

}
