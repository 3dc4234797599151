/*
 * Makes containers whose size request is a stored number instead of a sum over their children. The
 * width and height live on each widget as object data, a run-time subclass answers GTK's size
 * questions from them, and the setter stores new values and asks for a new layout.
 */
#include "SizedContainer.h"

#include "ContainerSubclass.h"

namespace quire {

namespace {

GQuark WidthKey()
{
    static const GQuark key = g_quark_from_static_string("quire-sized-width");
    return key;
}

GQuark HeightKey()
{
    static const GQuark key = g_quark_from_static_string("quire-sized-height");
    return key;
}

int StoredSize(GtkWidget* widget, GQuark key)
{
    // Data never set reads as null, which turns into 0: hence the starting size of 0 x 0.
    return GPOINTER_TO_INT(g_object_get_qdata(G_OBJECT(widget), key));
}

void PreferredWidth(GtkWidget* widget, int* minimum, int* natural)
{
    *minimum = *natural = StoredSize(widget, WidthKey());
}

void PreferredHeight(GtkWidget* widget, int* minimum, int* natural)
{
    *minimum = *natural = StoredSize(widget, HeightKey());
}

void PreferredHeightForWidth(GtkWidget* widget, int, int* minimum, int* natural)
{
    PreferredHeight(widget, minimum, natural);
}

void PreferredWidthForHeight(GtkWidget* widget, int, int* minimum, int* natural)
{
    PreferredWidth(widget, minimum, natural);
}

void InitSizedClass(gpointer typeClass, gpointer)
{
    // All four are replaced because GTK picks among them by the widget's request mode; one left
    // out could still measure the children.
    auto* widgetClass = GTK_WIDGET_CLASS(typeClass);
    widgetClass->get_preferred_width = &PreferredWidth;
    widgetClass->get_preferred_height = &PreferredHeight;
    widgetClass->get_preferred_height_for_width = &PreferredHeightForWidth;
    widgetClass->get_preferred_width_for_height = &PreferredWidthForHeight;
}

}

GtkWidget* NewSizedContainer(GType containerType)
{
    return GTK_WIDGET(g_object_new(ContainerSubclass(containerType, "QuireSized", &InitSizedClass), nullptr));
}

void SetSizedContainerSize(GtkWidget* container, int width, int height)
{
    // An unchanged size queues no layout, so callers may set it repeatedly at little cost.
    if (width == SizedContainerWidth(container) && height == SizedContainerHeight(container))
        return;
    // The numbers are packed into the pointers themselves, so nothing has to be freed with the
    // widget.
    g_object_set_qdata(G_OBJECT(container), WidthKey(), GINT_TO_POINTER(width));
    g_object_set_qdata(G_OBJECT(container), HeightKey(), GINT_TO_POINTER(height));
    gtk_widget_queue_resize(container);
}

int SizedContainerWidth(GtkWidget* container)
{
    return StoredSize(container, WidthKey());
}

int SizedContainerHeight(GtkWidget* container)
{
    return StoredSize(container, HeightKey());
}

}
