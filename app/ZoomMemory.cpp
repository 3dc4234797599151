/*
 * Steps the page zoom and stores one level per book in a shared key file. Recall and Remember each
 * load the file afresh, so no level is cached between calls.
 */
#include "ZoomMemory.h"

#include "GlibOwners.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace quire {

namespace {

constexpr std::array<double, 13> ZoomSteps { 0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0 };
constexpr const char* ZoomGroup = "Zoom";

OwnedKeyFile LoadKeyFile(const std::string& path)
{
    // A file that does not exist yet leaves the key file empty: Recall then finds no level, and
    // Remember starts a new file.
    OwnedKeyFile file(g_key_file_new());
    g_key_file_load_from_file(file.Get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    return file;
}

}

double NextZoomLevel(double level, int direction)
{
    // Keeps a level a hair off a step from counting as a different one: 1.0999999 steps up to
    // 1.25, not to 1.1.
    constexpr double Tolerance = 0.001;
    if (direction > 0) {
        for (double step : ZoomSteps) {
            if (step > level + Tolerance)
                return step;
        }
        return MaxZoomLevel;
    }
    for (auto step = ZoomSteps.rbegin(); step != ZoomSteps.rend(); ++step) {
        if (*step < level - Tolerance)
            return *step;
    }
    return MinZoomLevel;
}

ZoomMemory::ZoomMemory(std::string folder, std::string bookKey)
    : m_folder(std::move(folder))
    , m_bookKey(std::move(bookKey))
{
}

std::string ZoomMemory::BookKey(const std::string& title, int64_t size)
{
    // A key file's keys may not hold every character a title may.
    std::string identity = title + "\n" + std::to_string(size);
    // The line break keeps title and size apart: without it "A1" of 2 bytes and "A" of 12 would
    // share a key.
    OwnedText digest(g_compute_checksum_for_string(G_CHECKSUM_SHA256, identity.c_str(), static_cast<gssize>(identity.size())));
    return std::string("book-") + digest.Get();
}

std::string ZoomMemory::FilePath() const
{
    return m_folder + "/zoom.ini";
}

std::optional<double> ZoomMemory::Recall() const
{
    OwnedKeyFile file = LoadKeyFile(FilePath());
    OwnedError error;
    double level = g_key_file_get_double(file.Get(), ZoomGroup, m_bookKey.c_str(), error.Out());
    if (error)
        return std::nullopt;
    // clamp hands a NaN straight through, so it has to be caught here.
    if (!std::isfinite(level))
        return std::nullopt;
    return std::clamp(level, MinZoomLevel, MaxZoomLevel);
}

void ZoomMemory::Remember(double level)
{
    if (g_mkdir_with_parents(m_folder.c_str(), 0700) != 0)
        return;
    // Loading first keeps the other books' levels, as the save replaces the whole file.
    OwnedKeyFile file = LoadKeyFile(FilePath());
    g_key_file_set_double(file.Get(), ZoomGroup, m_bookKey.c_str(), level);
    g_key_file_save_to_file(file.Get(), FilePath().c_str(), nullptr);
}

}
