#include "Shell.h"

#include "GlibOwners.h"
#include "GObjectRef.h"

#include <gio/gio.h>

namespace quire {

void DesktopShell::Open(const std::string& target)
{
    std::string uri = target;
    if (!g_uri_peek_scheme(target.c_str())) {
        auto file = GObjectRef<GFile>::Adopt(g_file_new_for_path(target.c_str()));
        uri = OwnedText(g_file_get_uri(file.Get())).String();
    }
    // Nothing to open it with, or it is gone: the click simply does nothing.
    g_app_info_launch_default_for_uri(uri.c_str(), nullptr, nullptr);
}

}
