/*
 * Help opens from the web address when one is set, and otherwise from the built-in page, written
 * to a file first; a failure on that way is reported and nothing is opened.
 */
#include "HelpPage.h"

#include "AboutTexts.h"
#include "Application.h"
#include "GlibOwners.h"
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
    OwnedBytes page(g_resources_lookup_data(HelpPageResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (!page) {
        application.ReportError("This viewer was built without its help page.");
        return;
    }
    std::string path = privateFolder + "help.html";
    gsize size = 0;
    const auto* bytes = static_cast<const gchar*>(g_bytes_get_data(page.Get(), &size));
    OwnedError error;
    // The bytes still belong to page, which must live until the write is done. A help.html already
    // there is replaced.
    if (!g_file_set_contents(path.c_str(), bytes, static_cast<gssize>(size), error.Out())) {
        application.ReportError("Cannot write the help page to " + path + ": " + error.Message());
        return;
    }
    shell.Open(path);
}

}
