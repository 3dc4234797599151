#pragma once

// What the media back end's tests share: a private folder per test, copies of
// the generated media files, and a main loop run for a while.

#include "TempFolder.h"

#include <glib.h>

#include <functional>
#include <string>

namespace quire::testing {

// Runs the main loop until the condition holds or the time is up; gives back the condition.
inline bool RunUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    gint64 deadline = g_get_monotonic_time() + gint64(timeoutMs) * 1000;
    while (!condition()) {
        if (g_get_monotonic_time() > deadline)
            return false;
        while (g_main_context_iteration(nullptr, FALSE)) { }
        g_usleep(5000);
    }
    return true;
}

inline void RunFor(int milliseconds)
{
    RunUntil([] { return false; }, milliseconds);
}

// A folder of the test's own, removed with everything in it at the end.
using TempFolder = quire::test::TempFolder;

// The path of a generated media file (sound.wav, video.mpg, ...).
std::string MediaFixture(const std::string& name);
// Copies a generated media file into the folder; gives back the copy's path.
std::string CopyFixture(const TempFolder&, const std::string& name, const std::string& as = "");
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// True when this process holds the file open.
bool ProcessHoldsOpen(const std::string& path);

}
