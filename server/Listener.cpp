#include "Listener.h"

#include "LoopSources.h"
#include "ServerError.h"

#include <sys/socket.h>

#include <cerrno>
#include <string>

namespace quire {

namespace {

constexpr int ListenBacklog = 1024;
constexpr guint AcceptPauseMilliseconds = 100;
constexpr int AcceptsPerWakeup = 64;
// New connections are taken before more bytes go to those already answered:
// a crowd of readers draining large entries must not keep a client waiting
// in the listen queue.
constexpr int ListenPriority = G_PRIORITY_DEFAULT - 10;

std::string TextOf(const OwnedError& error)
{
    return error ? error.Message() : "unknown error";
}

}

Listener::Listener(GMainContext* context, ListenerEvents& events)
    : m_context(context)
    , m_events(events)
{
}

Listener::~Listener()
{
    Close();
}

int Listener::Open(int port)
{
    OwnedError error;
    GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, error.Out());
    if (!socket)
        throw ServerError("cannot create a socket: " + TextOf(error));
    g_socket_set_blocking(socket, FALSE);
    g_socket_set_listen_backlog(socket, ListenBacklog);

    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
    // Address reuse lets a restart take the same port while old connections linger in TIME_WAIT.
    bool listening = g_socket_bind(socket, address, TRUE, error.Out()) && g_socket_listen(socket, error.Out());
    g_object_unref(address);
    g_object_unref(loopback);
    if (!listening) {
        g_socket_close(socket, nullptr);
        g_object_unref(socket);
        throw ServerError("cannot listen on 127.0.0.1 port " + std::to_string(port) + ": " + TextOf(error));
    }
    if (port == 0) {
        GSocketAddress* bound = g_socket_get_local_address(socket, nullptr);
        if (bound) {
            port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
            g_object_unref(bound);
        }
    }
    m_socket = socket;
    Watch();
    return port;
}

void Listener::Close()
{
    m_watch.Reset();
    m_pause.Reset();
    if (!m_socket)
        return;
    g_socket_close(m_socket, nullptr);
    g_object_unref(m_socket);
    m_socket = nullptr;
}

void Listener::Watch()
{
    GSource* watch = g_socket_create_source(m_socket, G_IO_IN, nullptr);
    g_source_set_priority(watch, ListenPriority);
    m_watch = AttachSource(watch, G_SOURCE_FUNC(Ready), this, m_context);
}

gboolean Listener::Ready(GSocket*, GIOCondition, gpointer data)
{
    static_cast<Listener*>(data)->AcceptPending();
    return G_SOURCE_CONTINUE;
}

// A connection may switch the server off while it is answered; then no more are taken.
void Listener::AcceptPending()
{
    for (int i = 0; i < AcceptsPerWakeup && m_socket; ++i) {
        int socket = ::accept4(g_socket_get_fd(m_socket), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (socket >= 0) {
            m_events.Accepted(UniqueFd(socket));
            continue;
        }
        int failure = errno;
        if (failure == EMFILE || failure == ENFILE || failure == ENOBUFS || failure == ENOMEM) {
            if (m_events.MakeRoom())
                continue;
            Pause();
            return;
        }
        // A connection that ended before it was taken leaves the others waiting.
        if (failure != ECONNABORTED && failure != EINTR && failure != EPROTO)
            return;
    }
}

// Out of descriptors the listener stays readable; stop watching it for a
// moment instead of spinning until some connection ends.
void Listener::Pause()
{
    if (m_pause)
        return;
    m_watch.Reset();
    m_pause = AttachSource(g_timeout_source_new(AcceptPauseMilliseconds), PauseOver, this, m_context);
}

gboolean Listener::PauseOver(gpointer data)
{
    auto* listener = static_cast<Listener*>(data);
    listener->m_pause.Reset();
    if (listener->m_socket)
        listener->Watch();
    return G_SOURCE_REMOVE;
}

}
