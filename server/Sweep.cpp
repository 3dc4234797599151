/*
 * A repeating GLib timer asks each connection in the set whether its time is up, closes those that
 * say so, then calls the owner's callback, even when none had expired.
 */
#include "Sweep.h"

#include "LoopSources.h"

#include <algorithm>
#include <vector>

namespace quire {

namespace {

constexpr gint64 LongestSweepMilliseconds = 1000;
constexpr gint64 ShortestSweepMilliseconds = 20;

// The limits are checked a few times within the shortest of them.
guint SweepMilliseconds(const ConnectionLimits& limits)
{
    gint64 shortest = std::min(limits.SendStall.count(), limits.RequestWait.count());
    // The default limits of 60000 give 15000, cut to 1000; a shortest limit of 200 gives 50, and
    // one of 40 gives 10, raised to 20.
    return static_cast<guint>(std::clamp<gint64>(shortest / 4, ShortestSweepMilliseconds, LongestSweepMilliseconds));
}

}

Sweep::Sweep(GMainContext* context, ConnectionSet& connections, std::function<void()> afterPass)
    : m_context(context)
    , m_connections(connections)
    , m_afterPass(std::move(afterPass))
{
}

Sweep::~Sweep()
{
    // Tick holds this object as a bare pointer, so the timer must not outlive it.
    Stop();
}

void Sweep::Start(const ConnectionLimits& limits)
{
    Stop();
    m_timer = AttachSource(g_timeout_source_new(SweepMilliseconds(limits)), Tick, this, m_context);
}

void Sweep::Stop()
{
    m_timer.Reset();
}

gboolean Sweep::Tick(gpointer data)
{
    static_cast<Sweep*>(data)->CloseExpired();
    return G_SOURCE_CONTINUE;
}

void Sweep::CloseExpired()
{
    gint64 now = g_get_monotonic_time();
    std::vector<Connection*> expired;
    for (const auto& [key, connection] : m_connections.All()) {
        if (connection->TimedOut(now))
            expired.push_back(key);
    }
    // Closing waits until the walk is over, as removing entries during it could invalidate the
    // loop's iterator.
    for (Connection* connection : expired)
        m_connections.Close(*connection);
    m_afterPass();
}

}
