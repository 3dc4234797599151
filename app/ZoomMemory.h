#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quire {

// The page zoom, from 30 % to 300 %, in the steps browsers use.
inline constexpr double MinZoomLevel = 0.3;
inline constexpr double MaxZoomLevel = 3.0;
// The next step up (direction > 0) or down from the level; the ends stay where they are.
double NextZoomLevel(double level, int direction);

// The zoom level each book was last read at, kept in a key file of the
// user's state folder (zoom.ini) under a key made of the book's title and
// size. A file that cannot be read or written is no reason to stop reading:
// the book then opens at 100 %.
class ZoomMemory {
public:
    ZoomMemory(std::string folder, std::string bookKey);

    std::optional<double> Recall() const;
    void Remember(double level);

    static std::string BookKey(const std::string& title, int64_t size);
    std::string FilePath() const;

private:
    std::string m_folder;
    std::string m_bookKey;
};

}
