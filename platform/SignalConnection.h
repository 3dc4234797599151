#pragma once

#include "EscapingError.h"

#include <glib-object.h>

#include <type_traits>
#include <utility>

namespace quire {

// The one guard every callback from C code (a signal, a main-loop source, a
// worker thread's function) runs its C++ in: an exception must never unwind
// through the toolkit's frames. It goes to the standard error report and the
// caller gets a zero answer (FALSE for a signal: the toolkit goes on with its
// own handling; G_SOURCE_REMOVE for a source).
template<typename Function>
auto RunGuarded(Function&& function) -> decltype(function())
{
    using Result = decltype(function());
    try {
        return function();
    } catch (...) {
        ReportEscapingError();
        if constexpr (!std::is_void_v<Result>)
            return Result {};
    }
}

// A plain function (or static member) as a guarded C callback:
//
//     OwnedSource::Idle(GuardedCallback<&FirstShowing::Run>, &showing);
template<auto Function>
struct GuardedThunk;

template<typename Result, typename... Args, Result (*Function)(Args...)>
struct GuardedThunk<Function> {
    static Result Call(Args... args)
    {
        return RunGuarded([&]() -> Result { return Function(args...); });
    }
};

template<auto Function>
inline constexpr auto GuardedCallback = &GuardedThunk<Function>::Call;

// Connects a GObject signal to a member function. The member takes the
// signal's own arguments (the emitting object first) without the user data:
//
//     ConnectSignal<&MainWindow::OnKeyPress>(window, "key-press-event", this);
//     gboolean MainWindow::OnKeyPress(GtkWidget*, GdkEventKey*);
//
// The member runs under RunGuarded.
template<auto Method>
struct SignalThunk;

template<typename Class, typename Result, typename... Args, Result (Class::*Method)(Args...)>
struct SignalThunk<Method> {
    static Result Call(Args... args, gpointer self)
    {
        return RunGuarded([&]() -> Result { return (static_cast<Class*>(self)->*Method)(args...); });
    }
};

template<auto Method, typename Class>
gulong ConnectSignal(gpointer instance, const char* signal, Class* self)
{
    return g_signal_connect(instance, signal, G_CALLBACK(&SignalThunk<Method>::Call), self);
}

// The same, run after the object's own handler.
template<auto Method, typename Class>
gulong ConnectSignalAfter(gpointer instance, const char* signal, Class* self)
{
    return g_signal_connect_after(instance, signal, G_CALLBACK(&SignalThunk<Method>::Call), self);
}

// A connection to a signal of an object this one does not own: disconnected
// when it goes, unless the object went first.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong handlerId)
        : m_instance(instance)
        , m_handlerId(handlerId)
    {
        if (m_instance)
            g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
    }
    ~SignalConnection() { Disconnect(); }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    SignalConnection(SignalConnection&& other) noexcept { *this = std::move(other); }
    SignalConnection& operator=(SignalConnection&& other) noexcept
    {
        if (this != &other) {
            Disconnect();
            if (other.m_instance) {
                g_object_remove_weak_pointer(G_OBJECT(other.m_instance), &other.m_instance);
                m_instance = std::exchange(other.m_instance, nullptr);
                g_object_add_weak_pointer(G_OBJECT(m_instance), &m_instance);
            }
            m_handlerId = std::exchange(other.m_handlerId, 0);
        }
        return *this;
    }

    void Disconnect()
    {
        if (m_instance) {
            g_object_remove_weak_pointer(G_OBJECT(m_instance), &m_instance);
            if (m_handlerId && g_signal_handler_is_connected(m_instance, m_handlerId))
                g_signal_handler_disconnect(m_instance, m_handlerId);
        }
        m_instance = nullptr;
        m_handlerId = 0;
    }
    bool Connected() const { return m_instance && m_handlerId; }

private:
    gpointer m_instance = nullptr;
    gulong m_handlerId = 0;
};

}
