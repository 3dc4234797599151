#include "TForm1.h"

#include <cstdio>

// The main window's members of the media panel that the toolbar and the
// ways out call. No media device exists yet, so there is never one to close.

namespace quire {

void TForm1::ResetMediaState()
{
    LastTrackPosition = 0;
}

void TForm1::ClickToHideimgClick() { }

int TForm1::MediaDeviceID() const
{
    return 0;
}

void TForm1::CloseMediaDevice() { }

void TForm1::DeleteMediaTempFile()
{
    if (!MediaTempPath.empty())
        std::remove(MediaTempPath.c_str());
}

}
