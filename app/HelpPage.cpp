#include "MainWindow.h"

#include "AboutTexts.h"
#include "ViewerArt.h"

#include <giomm/resource.h>
#include <glib.h>

// The help the info window's links open: a web page the build names, or the
// page built into the viewer, written to this run's private folder so the
// desktop's browser can open it by name.

namespace quire {

namespace {

constexpr const char* HelpResource = "/org/quire/viewer/help.html";

}

void MainWindow::OpenHelp()
{
    if (AboutHelpUrl[0] != '\0') {
        Platform().DesktopOpen().Open(AboutHelpUrl);
        return;
    }
    RegisterArtwork();
    Glib::RefPtr<const Glib::Bytes> page;
    try {
        page = Gio::Resource::lookup_data_global(HelpResource);
    } catch (const Glib::Error&) {
        App().ReportError("This viewer was built without its help page.");
        return;
    }
    std::string path = MediaFolder.Path() + "help.html";
    gsize size = 0;
    const auto* bytes = static_cast<const gchar*>(page->get_data(size));
    GError* error = nullptr;
    if (!g_file_set_contents(path.c_str(), bytes, static_cast<gssize>(size), &error)) {
        std::string text = "Cannot write the help page to " + path + ": " + error->message;
        g_error_free(error);
        App().ReportError(text);
        return;
    }
    Platform().DesktopOpen().Open(path);
}

}
