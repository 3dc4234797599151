#include "IconPicture.h"

#include <string>

namespace quire {

GObjectRef<GdkPixbuf> LoadIconPicture(std::span<const uint8_t> bytes)
{
    auto loader = GObjectRef<GdkPixbufLoader>::Adopt(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool read = gdk_pixbuf_loader_write(loader.Get(), bytes.data(), bytes.size(), &error);
    // Closed either way: a loader left open complains when it goes.
    bool closed = gdk_pixbuf_loader_close(loader.Get(), read ? &error : nullptr);
    if (!read || !closed) {
        std::string reason = error && error->message ? error->message : "no loader accepts it";
        g_clear_error(&error);
        throw PictureError("the icon is not a picture that can be read: " + reason);
    }
    auto pixbuf = GObjectRef<GdkPixbuf>::Retain(gdk_pixbuf_loader_get_pixbuf(loader.Get()));
    if (!pixbuf)
        throw PictureError("the icon is not a picture that can be read");
    return pixbuf;
}

}
