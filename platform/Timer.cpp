#include "Timer.h"

#include "SignalConnection.h"

#include <utility>

namespace quire {

Timer::Timer(unsigned intervalMs, bool enabled)
    : m_intervalMs(intervalMs)
{
    SetEnabled(enabled);
}

Timer::~Timer()
{
    if (m_destroyedInTick)
        *m_destroyedInTick = true;
    StopCount();
}

void Timer::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        StartCount();
    else
        StopCount();
}

void Timer::SetInterval(unsigned intervalMs)
{
    m_intervalMs = intervalMs;
    if (m_enabled)
        StartCount();
}

void Timer::StartCount()
{
    StopCount();
    ++m_generation;
    m_countStartedAt = g_get_monotonic_time();
    m_source = OwnedSource::Timeout(m_intervalMs, &Timer::Tick, this);
}

void Timer::StopCount()
{
    // A count stopped from inside its own tick is ended by Tick's return value.
    ++m_generation;
    m_countStartedAt = 0;
    m_source.Reset();
}

gboolean Timer::Tick(gpointer selfPointer)
{
    auto* self = static_cast<Timer*>(selfPointer);
    const unsigned generation = self->m_generation;
    self->m_countStartedAt = g_get_monotonic_time();
    // The handler may destroy the timer (its owner went): the handler runs
    // from a copy, and nothing of the timer is touched after it is gone.
    bool destroyed = false;
    bool* outerTick = std::exchange(self->m_destroyedInTick, &destroyed);
    if (std::function<void()> handler = self->OnTimer)
        RunGuarded(handler);
    if (destroyed) {
        if (outerTick)
            *outerTick = true;
        return G_SOURCE_REMOVE;
    }
    self->m_destroyedInTick = outerTick;
    // The handler may have disabled the timer or restarted its count, which
    // removed this source already.
    return generation == self->m_generation ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}
