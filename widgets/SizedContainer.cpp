#include "SizedContainer.h"

#include <map>
#include <string>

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
    auto* widgetClass = GTK_WIDGET_CLASS(typeClass);
    widgetClass->get_preferred_width = &PreferredWidth;
    widgetClass->get_preferred_height = &PreferredHeight;
    widgetClass->get_preferred_height_for_width = &PreferredHeightForWidth;
    widgetClass->get_preferred_width_for_height = &PreferredWidthForHeight;
}

// One subclass per container type, registered on first use.
GType SizedType(GType containerType)
{
    static std::map<GType, GType> types;
    auto known = types.find(containerType);
    if (known != types.end())
        return known->second;
    GTypeQuery query;
    g_type_query(containerType, &query);
    GTypeInfo info {};
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = &InitSizedClass;
    info.instance_size = static_cast<guint16>(query.instance_size);
    std::string name = std::string("QuireSized") + g_type_name(containerType);
    GType type = g_type_register_static(containerType, name.c_str(), &info, GTypeFlags {});
    types.emplace(containerType, type);
    return type;
}

}

GtkWidget* NewSizedContainer(GType containerType)
{
    return GTK_WIDGET(g_object_new(SizedType(containerType), nullptr));
}

void SetSizedContainerSize(GtkWidget* container, int width, int height)
{
    if (width == SizedContainerWidth(container) && height == SizedContainerHeight(container))
        return;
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
