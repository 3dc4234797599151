#include "IconPicture.h"

#include <gdkmm/pixbufloader.h>

namespace quire {

Glib::RefPtr<Gdk::Pixbuf> LoadIconPicture(std::span<const uint8_t> bytes)
{
    try {
        auto loader = Gdk::PixbufLoader::create();
        loader->write(bytes.data(), bytes.size());
        loader->close();
        auto pixbuf = loader->get_pixbuf();
        if (!pixbuf)
            throw PictureError("the icon is not a picture that can be read");
        return pixbuf;
    } catch (const Glib::Error& error) {
        throw PictureError("the icon is not a picture that can be read: " + error.what());
    }
}

}
