#pragma once

// Waiting on the main loop for a condition, with a deadline: GUI and main
// loop tests never assert right after an event.

#include <glib.h>

#include <functional>

namespace quire::test {

// Runs the default main context until the condition holds or the time is up;
// gives back the condition.
inline bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    gint64 deadline = g_get_monotonic_time() + gint64 { timeoutMs } * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(2000);
    }
    return true;
}

// Runs the default main context for a while.
inline void RunFor(int milliseconds)
{
    gint64 deadline = g_get_monotonic_time() + gint64 { milliseconds } * 1000;
    RunUntil([deadline] { return g_get_monotonic_time() > deadline; }, milliseconds + 1000);
}

}
