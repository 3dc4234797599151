#pragma once

#include "GlibOwners.h"

#include <glib.h>

#include <functional>

namespace quire {

// A repeating timer on the main loop with the two properties the windows use.
// Setting the interval while enabled starts a fresh count; enabling a timer
// that is already running leaves its count alone.
class Timer {
public:
    Timer(unsigned intervalMs, bool enabled);
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool);
    unsigned Interval() const { return m_intervalMs; }
    void SetInterval(unsigned intervalMs);

    // Monotonic time (g_get_monotonic_time) at which the running count began; 0 while disabled.
    gint64 CountStartedAt() const { return m_countStartedAt; }

    std::function<void()> OnTimer;

private:
    void StartCount();
    void StopCount();
    static gboolean Tick(gpointer self);

    unsigned m_intervalMs;
    bool m_enabled = false;
    // While a tick runs its handler: set when the timer goes meanwhile.
    bool* m_destroyedInTick = nullptr;
    unsigned m_generation = 0;
    gint64 m_countStartedAt = 0;
    OwnedSource m_source;
};

}
