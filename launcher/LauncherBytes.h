#pragma once

// The launcher program, as built with quire: the front of every compact book.

#include <stddef.h>

extern "C" {
extern const unsigned char quire_launcher_bytes[];
extern const size_t quire_launcher_size;
}
