/*
 * Puts a step of the owner's in front of a container's size allocation. A subclass made at run
 * time replaces size_allocate; the handler travels with each widget as object data, is called with
 * the new width and height, and then the original class allocates the children where the handler
 * left them.
 */
#include "ArrangingContainer.h"

#include "ContainerSubclass.h"
#include "SignalConnection.h"

#include <utility>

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
    // Null once the handler has been forgotten; the widget then allocates as its original class
    // does.
    if (auto* handler = static_cast<ArrangeHandler*>(g_object_get_qdata(G_OBJECT(widget), HandlerKey()))) {
        RunGuarded([&] { (*handler)(allocation->width, allocation->height); });
    }
    // The class above this one: the container's own allocation.
    auto* parentClass = GTK_WIDGET_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(widget)));
    parentClass->size_allocate(widget, allocation);
}

void InitArrangingClass(gpointer typeClass, gpointer)
{
    GTK_WIDGET_CLASS(typeClass)->size_allocate = &ArrangeThenAllocate;
}

}

GtkWidget* NewArrangingContainer(GType containerType, ArrangeHandler handler)
{
    GType type = ContainerSubclass(containerType, "QuireArranging", &InitArrangingClass);
    GtkWidget* container = GTK_WIDGET(g_object_new(type, nullptr));
    g_object_set_qdata_full(G_OBJECT(container), HandlerKey(), new ArrangeHandler(std::move(handler)), &DeleteHandler);
    return container;
}

// Storing null over the old value runs DeleteHandler on it, so what the handler captured is
// released here too.
void ForgetArrangeHandler(GtkWidget* container)
{
    g_object_set_qdata(G_OBJECT(container), HandlerKey(), nullptr);
}

}
