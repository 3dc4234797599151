#include "ArrangingContainer.h"

#include "EscapingError.h"

#include <map>
#include <string>

namespace quire {

namespace {

GQuark HandlerKey()
{
    static const GQuark key = g_quark_from_static_string("quire-arrange-handler");
    return key;
}

void DeleteHandler(gpointer handler)
{
    delete static_cast<ArrangeHandler*>(handler);
}

void ArrangeThenAllocate(GtkWidget* widget, GtkAllocation* allocation)
{
    if (auto* handler = static_cast<ArrangeHandler*>(g_object_get_qdata(G_OBJECT(widget), HandlerKey()))) {
        try {
            (*handler)(allocation->width, allocation->height);
        } catch (...) {
            ReportEscapingError();
        }
    }
    // The class above this one: the container's own allocation.
    auto* parentClass = GTK_WIDGET_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(widget)));
    parentClass->size_allocate(widget, allocation);
}

void InitArrangingClass(gpointer typeClass, gpointer)
{
    GTK_WIDGET_CLASS(typeClass)->size_allocate = &ArrangeThenAllocate;
}

// One subclass per container type, registered on first use.
GType ArrangingType(GType containerType)
{
    static std::map<GType, GType> types;
    auto known = types.find(containerType);
    if (known != types.end())
        return known->second;
    GTypeQuery query;
    g_type_query(containerType, &query);
    GTypeInfo info {};
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = &InitArrangingClass;
    info.instance_size = static_cast<guint16>(query.instance_size);
    std::string name = std::string("QuireArranging") + g_type_name(containerType);
    GType type = g_type_register_static(containerType, name.c_str(), &info, GTypeFlags {});
    types.emplace(containerType, type);
    return type;
}

}

GtkWidget* NewArrangingContainer(GType containerType, ArrangeHandler handler)
{
    GtkWidget* container = GTK_WIDGET(g_object_new(ArrangingType(containerType), nullptr));
    g_object_set_qdata_full(G_OBJECT(container), HandlerKey(), new ArrangeHandler(std::move(handler)), &DeleteHandler);
    return container;
}

void ForgetArrangeHandler(GtkWidget* container)
{
    g_object_set_qdata(G_OBJECT(container), HandlerKey(), nullptr);
}

}
