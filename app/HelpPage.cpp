#include "HelpPage.h"

#include "AboutTexts.h"
#include "Application.h"
#include "Shell.h"
#include "ViewerArt.h"

#include <gio/gio.h>

namespace quire {

void OpenHelp(Application& application, Shell& shell, const std::string& privateFolder)
{
    if (AboutHelpUrl[0] != '\0') {
        shell.Open(AboutHelpUrl);
        return;
    }
    RegisterArtwork();
    GBytes* page = g_resources_lookup_data(HelpPageResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!page) {
        application.ReportError("This viewer was built without its help page.");
        return;
    }
    std::string path = privateFolder + "help.html";
    gsize size = 0;
    const auto* bytes = static_cast<const gchar*>(g_bytes_get_data(page, &size));
    GError* error = nullptr;
    bool written = g_file_set_contents(path.c_str(), bytes, static_cast<gssize>(size), &error);
    g_bytes_unref(page);
    if (!written) {
        std::string text = "Cannot write the help page to " + path + ": " + error->message;
        g_error_free(error);
        application.ReportError(text);
        return;
    }
    shell.Open(path);
}

}
