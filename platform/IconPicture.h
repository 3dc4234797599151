#pragma once

#include "PictureError.h"

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <span>

namespace quire {

// Loads an icon file (or any picture format the system's pixbuf loaders
// read) from its bytes. Bytes no loader accepts throw PictureError.
Glib::RefPtr<Gdk::Pixbuf> LoadIconPicture(std::span<const uint8_t> bytes);

}
