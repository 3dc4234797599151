#pragma once

#include "PictureError.h"

#include <gdkmm/pixbuf.h>

#include <cstdint>
#include <span>

namespace quire {

// Decodes a JPEG picture with libjpeg into an RGB pixbuf. Data libjpeg
// refuses throws PictureError carrying libjpeg's own message.
Glib::RefPtr<Gdk::Pixbuf> DecodeJpeg(std::span<const uint8_t> bytes);

}
