#include "Viewer.h"

#include "MainWindow.h"
#include "InfoWindow.h"
#include "PrivateTempFolder.h"
#include "SplashWindow.h"
#include "ViewerArt.h"

#include <glibmm/main.h>

namespace quire {

void RunViewer(ViewerPlatform& platform, const std::function<void(MainWindow&)>& onCreated)
{
    // A book that was killed could not remove its media folder; this start does.
    PrivateTempFolder::RemoveAbandoned();
    platform.App().SetIcon(ViewerPicture(Art::WindowIcon));
    MainWindow mainWindow(platform);
    InfoWindow infoWindow(mainWindow);
    SplashWindow splashWindow(mainWindow);
    mainWindow.SetSecondaryWindows(infoWindow, splashWindow);
    if (onCreated)
        onCreated(mainWindow);
    auto showing = Glib::signal_idle().connect([&mainWindow] {
        mainWindow.show();
        return false;
    });
    platform.App().Run();
    showing.disconnect();
}

}
