#pragma once

#include "GObjectRef.h"
#include "PictureError.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <span>

namespace quire {

// Decodes a JPEG picture with libjpeg into an RGB pixbuf. Data libjpeg
// refuses throws PictureError carrying libjpeg's own message.
GObjectRef<GdkPixbuf> DecodeJpeg(std::span<const uint8_t> bytes);

}
