/*
 * Builds a subclass at run time and finds it again by name: "QuireSized" with GtkFixed gives
 * "QuireSizedGtkFixed". A known name ignores classInit, so each behaviour needs its own prefix.
 */
#include "ContainerSubclass.h"

#include <string>

namespace quire {

GType ContainerSubclass(GType containerType, const char* namePrefix, GClassInitFunc classInit)
{
    std::string name = std::string(namePrefix) + g_type_name(containerType);
    if (GType known = g_type_from_name(name.c_str()))
        return known;
    GTypeQuery query;
    g_type_query(containerType, &query);
    GTypeInfo info {};
    // The parent's sizes serve unchanged, as the subclass adds no fields.
    info.class_size = static_cast<guint16>(query.class_size);
    info.class_init = classInit;
    info.instance_size = static_cast<guint16>(query.instance_size);
    return g_type_register_static(containerType, name.c_str(), &info, GTypeFlags {});
}

}
