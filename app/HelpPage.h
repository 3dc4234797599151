#pragma once

#include <string>

namespace quire {

class Application;
class Shell;

// The help the info window's links open: a web page the build names, or the
// page built into the viewer, written to the run's private folder (named
// with its closing slash) so the desktop's browser can open it by name.
void OpenHelp(Application&, Shell&, const std::string& privateFolder);

}
