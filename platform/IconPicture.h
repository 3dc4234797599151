#pragma once

#include "GObjectRef.h"
#include "PictureError.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>

namespace quire {

// Loads an icon file (or any picture format the system's pixbuf loaders
// read) from its bytes. Bytes no loader accepts throw PictureError.
GObjectRef<GdkPixbuf> LoadIconPicture(std::span<const uint8_t> bytes);

}
