#pragma once

#include <gtk/gtk.h>

namespace quire {

// A subclass of the container type named prefix + the type's own name, whose
// class the init function adjusts; registered on first use, the same type
// after that. Lets one behaviour be added to any container type.
GType ContainerSubclass(GType containerType, const char* namePrefix, GClassInitFunc classInit);

}
