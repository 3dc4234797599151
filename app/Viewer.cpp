#include "Viewer.h"

#include "TForm1.h"
#include "TForm2.h"
#include "TForm5.h"
#include "ViewerArt.h"

#include <glibmm/main.h>

namespace quire {

void RunViewer(ViewerPlatform& platform, const std::function<void(TForm1&)>& onCreated)
{
    platform.App().SetIcon(ViewerPicture(Art::WindowIcon));
    TForm1 form1(platform);
    TForm2 form2(form1);
    TForm5 form5(form1);
    form1.SetSecondaryWindows(form2, form5);
    if (onCreated)
        onCreated(form1);
    auto showing = Glib::signal_idle().connect([&form1] {
        form1.show();
        return false;
    });
    platform.App().Run();
    showing.disconnect();
}

}
