#pragma once

#include "MediaPlayer.h"

namespace quire {

// Where a video's picture goes in the panel's black area.

// The size the picture is enlarged to in a black area of the given size:
// grown in steps of a hundredth of its height, keeping its proportions,
// until it passes the area less a 10-pixel margin. A picture without height
// keeps its size.
struct PictureSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const PictureSize&) const = default;
};
PictureSize EnlargedPictureSize(int width, int height, int areaWidth, int areaHeight);

// The rectangle a picture opens at: its natural one, unless it is taller than
// the black area, when it gets a 4:3 one 4 pixels down that fits.
PictureRect OpeningPictureRect(const PictureRect& natural, int areaHeight);

// The size of the panel's picture area for the player's rectangle: the
// offset inside it counts against the size.
PictureSize PictureAreaSize(const PictureRect&);

}
