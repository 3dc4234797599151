#include "ViewerArt.h"

#include "MediaPanel.h"

#include <array>

#ifdef QUIRE_HAVE_ARTWORK
extern "C" void quire_viewer_register_resource(void);
#endif

namespace quire {

namespace {

struct ArtItem {
    std::string_view Path;
    int Width;
    int Height;
    // The colour of the plain stand-in, 0xRRGGBBAA.
    guint32 Colour;
};

// The rows stand in the order of Art's values, which serve as the index: Art::BackButton is 1 and
// gives the row of back.png. A picture added to one list needs the same place in the other; a
// value beyond the 23 rows makes at() throw.
const ArtItem& ItemOf(Art art)
{
    static const std::array<ArtItem, 23> items { {
        { "/org/quire/viewer/home.png", 68, 61, 0xd8d2bcff },
        { "/org/quire/viewer/back.png", 68, 61, 0xd8d2bcff },
        { "/org/quire/viewer/forward.png", 68, 61, 0xd8d2bcff },
        { "/org/quire/viewer/stop.png", 68, 61, 0xd8d2bcff },
        { "/org/quire/viewer/refresh.png", 68, 61, 0xd8d2bcff },
        { "/org/quire/viewer/print.png", 68, 61, 0xd8d2bcff },
        { "/org/quire/viewer/about.png", 68, 61, 0xd8d2bcff },
        { "/org/quire/viewer/quit.png", 66, 60, 0xd8d2bcff },
        { "/org/quire/viewer/logo.png", 64, 60, 0x5a6e8cff },
        { "/org/quire/viewer/icon.png", 48, 48, 0x5a6e8cff },
        { "/org/quire/viewer/info-title.png", 74, 43, 0x5a6e8cff },
        { "/org/quire/viewer/info-name.png", 120, 22, 0x5a6e8cff },
        { "/org/quire/viewer/info-side.png", 56, 63, 0x5a6e8cff },
        { "/org/quire/viewer/info-picture.png", 198, 96, 0x5a6e8cff },
        { "/org/quire/viewer/media-play.png", 44, 38, 0xd8d2bcff },
        { "/org/quire/viewer/media-pause.png", 44, 38, 0xd8d2bcff },
        { "/org/quire/viewer/media-stop.png", 44, 38, 0xd8d2bcff },
        { "/org/quire/viewer/speaker-on.png", 26, 28, 0xd8d2bcff },
        { "/org/quire/viewer/speaker-off.png", 26, 28, 0xd8d2bcff },
        { "/org/quire/viewer/media-hide.png", 142, 29, 0xd8d2bcff },
        { "/org/quire/viewer/video-size.png", 66, 21, 0xd8d2bcff },
        { "/org/quire/viewer/jump-back.png", 30, 29, 0xd8d2bcff },
        { "/org/quire/viewer/jump-forward.png", 30, 29, 0xd8d2bcff },
    } };
    return items.at(static_cast<size_t>(art));
}

}

std::string_view ArtResourcePath(Art art)
{
    return ItemOf(art).Path;
}

// Filled by position, so the order must follow the fields of MediaPanelPictures.
MediaPanelPictures MediaPanelArt()
{
    return { ViewerPicture(Art::MediaPlay), ViewerPicture(Art::MediaPause), ViewerPicture(Art::MediaStop),
        ViewerPicture(Art::SpeakerOn), ViewerPicture(Art::SpeakerOff), ViewerPicture(Art::MediaHide),
        ViewerPicture(Art::VideoSize), ViewerPicture(Art::JumpBack), ViewerPicture(Art::JumpForward) };
}

void RegisterArtwork()
{
#ifdef QUIRE_HAVE_ARTWORK
    // A static local is initialised once, even when several threads arrive together, so the
    // resource is registered a single time however many pictures are asked for.
    static const bool registered = [] {
        quire_viewer_register_resource();
        return true;
    }();
    (void)registered;
#endif
}

GObjectRef<GdkPixbuf> DoubleSizePicture(Art art)
{
    RegisterArtwork();
    std::string path(ItemOf(art).Path);
    path.insert(path.size() - std::string_view(".png").size(), "@2x");
    // A build without the double-size pictures has none: not an error.
    return GObjectRef<GdkPixbuf>::Adopt(gdk_pixbuf_new_from_resource(path.c_str(), nullptr));
}

GObjectRef<GdkPixbuf> ViewerPicture(Art art)
{
    RegisterArtwork();
    const ArtItem& item = ItemOf(art);
    std::string path(item.Path);
    if (GdkPixbuf* picture = gdk_pixbuf_new_from_resource(path.c_str(), nullptr))
        return GObjectRef<GdkPixbuf>::Adopt(picture);
    auto plain = GObjectRef<GdkPixbuf>::Adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, item.Width, item.Height));
    gdk_pixbuf_fill(plain.Get(), item.Colour);
    return plain;
}

GObjectRef<GdkPixbuf> DoubleSizePictureIfScaled(GtkWidget* widget, Art art)
{
    if (gtk_widget_get_scale_factor(widget) < 2)
        return {};
    return DoubleSizePicture(art);
}

}
