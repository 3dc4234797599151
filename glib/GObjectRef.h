#pragma once

#include <glib-object.h>

#include <utility>

namespace quire {

// An owning reference to a GObject (a pixbuf, a widget kept apart from its
// parent, a player element): one g_object_unref when it goes. Adopt takes a
// reference the caller already owns (what a *_new function returns; a floating
// one is sunk), Retain takes a new one.
template<typename T>
class GObjectRef {
public:
    GObjectRef() = default;
    GObjectRef(std::nullptr_t) { }
    ~GObjectRef() { Reset(); }

    static GObjectRef Adopt(T* object)
    {
        GObjectRef ref;
        if (object && g_object_is_floating(object))
            g_object_ref_sink(object);
        ref.m_object = object;
        return ref;
    }
    static GObjectRef Retain(T* object)
    {
        GObjectRef ref;
        if (object)
            g_object_ref_sink(object);
        ref.m_object = object;
        return ref;
    }

    GObjectRef(const GObjectRef& other) : GObjectRef(Retain(other.m_object)) { }
    GObjectRef(GObjectRef&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) { }
    GObjectRef& operator=(GObjectRef other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }
    bool operator==(const GObjectRef& other) const { return m_object == other.m_object; }

    // Gives the reference up to the caller.
    T* Release() { return std::exchange(m_object, nullptr); }
    void Reset()
    {
        if (auto* object = std::exchange(m_object, nullptr))
            g_object_unref(object);
    }

private:
    T* m_object = nullptr;
};

}
