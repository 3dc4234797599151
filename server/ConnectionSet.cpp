#include "ConnectionSet.h"

#include <algorithm>
#include <vector>

namespace quire {

namespace {

// Past this share of the descriptor limit, the connections idle longest
// make room for new ones; they are closed down to the second share.
constexpr size_t CrowdedPercent = 90;
constexpr size_t RelievedPercent = 85;

}

ConnectionSet::ConnectionSet(size_t descriptorLimit)
    : m_descriptorLimit(descriptorLimit)
{
}

Connection& ConnectionSet::Add(ConnectionShared& shared, UniqueFd socket)
{
    auto connection = std::make_unique<Connection>(shared, std::move(socket));
    Connection* key = connection.get();
    m_connections.emplace(key, std::move(connection));
    return *key;
}

void ConnectionSet::Close(Connection& connection)
{
    connection.Detach();
    m_connections.erase(&connection);
}

void ConnectionSet::Clear()
{
    m_connections.clear();
    m_idle = 0;
}

void ConnectionSet::IdleChanged(Connection& connection, bool idle)
{
    if (!idle) {
        --m_idle;
        return;
    }
    ++m_idle;
    if (m_idle <= IdleConnectionLimit)
        return;
    Connection* idlest = nullptr;
    for (const auto& [key, other] : m_connections) {
        if (other->Idle() && key != &connection && (!idlest || other->LastActivity() < idlest->LastActivity()))
            idlest = key;
    }
    if (idlest)
        Close(*idlest);
}

void ConnectionSet::MakeRoomForOneMore()
{
    if (Crowded())
        CloseIdlest(ExcessConnections());
}

bool ConnectionSet::MakeRoomWhenOut()
{
    return CloseIdlest(std::max<size_t>(ExcessConnections(), 1)) > 0;
}

// True when one more connection would pass the crowded share of the limit.
bool ConnectionSet::Crowded() const
{
    return (m_connections.size() + 1) * 100 > m_descriptorLimit * CrowdedPercent;
}

// How many connections are beyond the relieved share of the limit.
size_t ConnectionSet::ExcessConnections() const
{
    size_t relieved = m_descriptorLimit * RelievedPercent / 100;
    return m_connections.size() > relieved ? m_connections.size() - relieved : 0;
}

// Closes up to count connections that wait for a request or for their
// peer's end, those idle longest first; one being answered is never closed.
size_t ConnectionSet::CloseIdlest(size_t count)
{
    std::vector<Connection*> idle;
    for (const auto& [key, connection] : m_connections) {
        if (connection->Closable())
            idle.push_back(key);
    }
    count = std::min(count, idle.size());
    std::partial_sort(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(count), idle.end(),
        [](const Connection* a, const Connection* b) { return a->LastActivity() < b->LastActivity(); });
    for (size_t i = 0; i < count; ++i)
        Close(*idle[i]);
    return count;
}

}
