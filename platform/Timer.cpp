#include "Timer.h"

#include <glibmm/main.h>

namespace quire {

Timer::Timer(unsigned intervalMs, bool enabled)
    : m_intervalMs(intervalMs)
{
    SetEnabled(enabled);
}

Timer::~Timer()
{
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
    m_source = Glib::signal_timeout().connect(sigc::bind(sigc::mem_fun(*this, &Timer::Tick), m_generation), m_intervalMs);
}

void Timer::StopCount()
{
    // A count stopped from inside its own tick is ended by Tick's return value.
    ++m_generation;
    m_countStartedAt = 0;
    m_source.disconnect();
}

bool Timer::Tick(unsigned generation)
{
    if (generation != m_generation)
        return false;
    m_countStartedAt = g_get_monotonic_time();
    if (OnTimer)
        OnTimer();
    // The handler may have disabled the timer or restarted its count.
    return generation == m_generation;
}

}
