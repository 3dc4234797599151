#include "Shell.h"

#include <giomm/appinfo.h>
#include <giomm/file.h>

#include <glib.h>

namespace quire {

void DesktopShell::Open(const std::string& target)
{
    try {
        std::string uri = target;
        if (!g_uri_peek_scheme(target.c_str()))
            uri = Gio::File::create_for_path(target)->get_uri();
        Gio::AppInfo::launch_default_for_uri(uri);
    } catch (const Glib::Error&) {
        // Nothing to open it with, or it is gone: the click simply does nothing.
    }
}

}
