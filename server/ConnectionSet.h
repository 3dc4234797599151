#pragma once

// Every open connection of a server, and the room they take: the
// descriptors the process may open, and the idle connections kept for a
// next request.

#include "Connection.h"

#include <cstddef>
#include <memory>
#include <unordered_map>

namespace quire {

class ConnectionSet {
public:
    using Map = std::unordered_map<Connection*, std::unique_ptr<Connection>>;

    // descriptorLimit: how many descriptors the process may have open.
    explicit ConnectionSet(size_t descriptorLimit);

    Connection& Add(ConnectionShared& shared, UniqueFd socket);
    // Lets go of the connection's accounting, then frees it.
    void Close(Connection&);
    // Frees every connection at once, without accounting: the server went off.
    void Clear();
    bool Empty() const { return m_connections.empty(); }
    const Map& All() const { return m_connections; }

    // Past the limit, the connection idle longest makes way.
    void IdleChanged(Connection&, bool idle);

    // Room is made before a new connection joins, so it is never the one closed.
    void MakeRoomForOneMore();
    // Out of descriptors: idle connections make room for the one waiting.
    // False when there was none to close.
    bool MakeRoomWhenOut();

private:
    bool Crowded() const;
    size_t ExcessConnections() const;
    size_t CloseIdlest(size_t count);

    Map m_connections;
    size_t m_descriptorLimit;
    // Connections open after an answer, waiting for the next request.
    size_t m_idle = 0;
};

}
