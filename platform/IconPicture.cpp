/*
 * Feeds the bytes to a GdkPixbufLoader, which picks the format from the data itself, and turns a
 * GLib error or a missing pixbuf into PictureError.
 */
#include "IconPicture.h"

#include "GlibOwners.h"

#include <string>

namespace quire {

GObjectRef<GdkPixbuf> LoadIconPicture(std::span<const uint8_t> bytes)
{
    auto loader = GObjectRef<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new());
    OwnedError error;
    // A write that fails closes the loader itself.
    bool read = gdk_pixbuf_loader_write(loader.Get(), bytes.data(), bytes.size(), error.Out())
        && gdk_pixbuf_loader_close(loader.Get(), error.Out());
    if (!read) {
        std::string reason = error && error->message ? error->message : "no loader accepts it";
        throw PictureError("the icon is not a picture that can be read: " + reason);
    }
    // The loader owns the reference it returns, so another is taken to let the pixbuf outlive the
    // loader.
    auto pixbuf = GObjectRef<GdkPixbuf>::Retain(gdk_pixbuf_loader_get_pixbuf(loader.Get()));
    if (!pixbuf)
        throw PictureError("the icon is not a picture that can be read");
    return pixbuf;
}

}
