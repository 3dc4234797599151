#pragma once

// The time-outs: a few times within the shortest limit, the connections
// whose peers let their time run out are closed.

#include "GlibOwners.h"
#include "ConnectionSet.h"
#include "ServerSettings.h"

#include <glib.h>

#include <functional>

namespace quire {

class Sweep {
public:
    // afterPass runs after each pass, once the expired connections are gone.
    Sweep(GMainContext* context, ConnectionSet& connections, std::function<void()> afterPass);
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

    // Starts at the pace the limits ask for; a running sweep starts over at it.
    void Start(const ConnectionLimits& limits);
    void Stop();
    bool Running() const { return static_cast<bool>(m_timer); }

private:
    void CloseExpired();
    static gboolean Tick(gpointer data);

    GMainContext* m_context;
    ConnectionSet& m_connections;
    std::function<void()> m_afterPass;
    OwnedSource m_timer;
};

}
