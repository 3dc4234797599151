#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace quire {

// A container that lets its owner arrange its children for a new size before
// it allocates them: the place for controls anchored to the container's
// edges. A handler connected to "size-allocate" runs after the children
// have been placed, too late for that. Made from any container type
// (GTK_TYPE_EVENT_BOX, GTK_TYPE_FIXED).
using ArrangeHandler = std::function<void(int width, int height)>;
GtkWidget* NewArrangingContainer(GType containerType, ArrangeHandler);
// The owner goes before its widget: the widget arranges nothing after this.
void ForgetArrangeHandler(GtkWidget* container);

}
