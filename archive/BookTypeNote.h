#pragma once

// An ELF note that names a program as the front of a Quire book. The linker
// puts notes among the first bytes of the file, and every book begins with
// the viewer or, compact, with its launcher, each carrying this note; so a
// file manager, which looks at no more than a file's first 4 KB, tells a book
// from other programs by it (the desktop's type application/x-quire-book).
// Included once, by each program's main.

#include <stdint.h>

namespace quire {
namespace {

struct BookTypeNote {
    uint32_t NameSize;
    uint32_t DescriptionSize;
    uint32_t Type;
    char Name[8];
    char Description[28];
};
[[gnu::used, gnu::section(".note.quire"), gnu::aligned(4)]] const BookTypeNote TheBookTypeNote {
    6, 28, 1, "Quire", "application/x-quire-book",
};

}
}
