#pragma once

#include <gtk/gtk.h>

namespace quire {

// A container that asks its parent for the size it is given and no more, so
// a child larger than it (a picture larger than the black area, a player's
// picture at its natural size) never grows the window. Made from any
// container type (GTK_TYPE_FIXED, GTK_TYPE_EVENT_BOX); its size starts at 0 x 0.
GtkWidget* NewSizedContainer(GType containerType);
void SetSizedContainerSize(GtkWidget* container, int width, int height);
int SizedContainerWidth(GtkWidget* container);
int SizedContainerHeight(GtkWidget* container);

}
