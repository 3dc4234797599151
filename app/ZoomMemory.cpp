#include "ZoomMemory.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

namespace quire {

namespace {

constexpr std::array<double, 13> ZoomSteps { 0.3, 0.5, 0.67, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0 };
constexpr const char* ZoomGroup = "Zoom";

using KeyFileHandle = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

KeyFileHandle LoadKeyFile(const std::string& path)
{
    KeyFileHandle file(g_key_file_new(), &g_key_file_free);
    g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
    return file;
}

}

double NextZoomLevel(double level, int direction)
{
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
    std::unique_ptr<gchar, decltype(&g_free)> digest(
        g_compute_checksum_for_string(G_CHECKSUM_SHA256, identity.c_str(), static_cast<gssize>(identity.size())), g_free);
    return std::string("book-") + digest.get();
}

std::string ZoomMemory::FilePath() const
{
    return m_folder + "/zoom.ini";
}

std::optional<double> ZoomMemory::Recall() const
{
    KeyFileHandle file = LoadKeyFile(FilePath());
    GError* error = nullptr;
    double level = g_key_file_get_double(file.get(), ZoomGroup, m_bookKey.c_str(), &error);
    if (error) {
        g_error_free(error);
        return std::nullopt;
    }
    if (!std::isfinite(level))
        return std::nullopt;
    return std::clamp(level, MinZoomLevel, MaxZoomLevel);
}

void ZoomMemory::Remember(double level)
{
    if (g_mkdir_with_parents(m_folder.c_str(), 0700) != 0)
        return;
    KeyFileHandle file = LoadKeyFile(FilePath());
    g_key_file_set_double(file.get(), ZoomGroup, m_bookKey.c_str(), level);
    g_key_file_save_to_file(file.get(), FilePath().c_str(), nullptr);
}

}
