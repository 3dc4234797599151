#pragma once

// The listening socket on 127.0.0.1: takes new connections in, and stops
// watching for a moment when the process is out of descriptors.

#include "GlibOwners.h"
#include "UniqueFd.h"

#include <gio/gio.h>

namespace quire {

// What the listener hands on.
class ListenerEvents {
public:
    // A new connection; its descriptor is the receiver's now.
    virtual void Accepted(UniqueFd socket) = 0;
    // Out of descriptors: closes connections to make room, if any may go.
    virtual bool MakeRoom() = 0;

protected:
    ~ListenerEvents() = default;
};

class Listener {
public:
    // Its sources are watched on context.
    Listener(GMainContext* context, ListenerEvents& events);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Listens on 127.0.0.1 at port, 0 letting the system choose; gives back
    // the port listened on. Throws ServerError naming what failed.
    int Open(int port);
    void Close();
    bool IsOpen() const { return m_socket != nullptr; }

private:
    void Watch();
    void AcceptPending();
    void Pause();
    static gboolean Ready(GSocket*, GIOCondition, gpointer data);
    static gboolean PauseOver(gpointer data);

    GMainContext* m_context;
    ListenerEvents& m_events;
    GSocket* m_socket = nullptr;
    OwnedSource m_watch;
    OwnedSource m_pause;
};

}
