#pragma once

#include "GObjectRef.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace quire {

// The viewer's own pictures, compiled into the program as resources under
// /org/quire/viewer/.
enum class Art {
    HomeButton,
    BackButton,
    ForwardButton,
    StopButton,
    RefreshButton,
    PrintButton,
    AboutButton,
    QuitButton,
    DefaultLogo,
    WindowIcon,
    InfoTitle,
    InfoName,
    InfoSide,
    InfoPicture,
    MediaPlay,
    MediaPause,
    MediaStop,
    SpeakerOn,
    SpeakerOff,
    MediaHide,
    VideoSize,
    JumpBack,
    JumpForward,
};

// Makes the resources compiled into the program reachable under /org/quire/viewer/.
void RegisterArtwork();

// The picture, or a plain flat picture of its designed size when the
// resource is missing, so a build without the artwork still shows a usable window.
GObjectRef<GdkPixbuf> ViewerPicture(Art);

// The same picture drawn at twice its size for scaled screens ("name@2x.png"),
// or nothing when the build has none.
GObjectRef<GdkPixbuf> DoubleSizePicture(Art);

// The double-size picture where the widget's screen scales by 2 or more,
// else nothing: decoding it costs start-up time that a plain screen never uses.
GObjectRef<GdkPixbuf> DoubleSizePictureIfScaled(GtkWidget*, Art);

std::string_view ArtResourcePath(Art);

// The help page, "help.html", compiled into the program.
inline constexpr const char* HelpPageResource = "/org/quire/viewer/help.html";

struct MediaPanelPictures;
// The pictures of the media panel's image buttons.
MediaPanelPictures MediaPanelArt();

}
