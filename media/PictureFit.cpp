/*
 * Works out picture sizes for the panel's black area with plain arithmetic and no state.
 */
#include "PictureFit.h"

#include <algorithm>
#include <cmath>

namespace quire {

namespace {
// The enlarged picture stays this far inside the black area.
constexpr int PictureMargin = 10;
}

PictureSize EnlargedPictureSize(int width, int height, int areaWidth, int areaHeight)
{
    if (height <= 0)
        return { width, height };
    const int heightLimit = areaHeight - PictureMargin;
    const int widthLimit = areaWidth - PictureMargin;
    const float ratio = static_cast<float>(width) / static_cast<float>(height);
    // A picture under 100 pixels high still grows, a pixel at a time.
    const int step = std::max(height / 100, 1);
    int grownWidth = width;
    int grownHeight = height;
    // The first pass tries the size unchanged, so a picture already past a limit is not enlarged.
    // In a 693 by 380 area, 320 by 240 grows by 2 a step and stops at 496 by 372, just over the
    // height limit of 370.
    for (int i = 0; grownHeight < heightLimit || grownWidth < widthLimit; ++i) {
        grownHeight = height + step * i;
        grownWidth = static_cast<int>(std::trunc(static_cast<float>(grownHeight) * ratio));
        if (grownHeight > heightLimit || grownWidth > widthLimit)
            break;
    }
    return { grownWidth, grownHeight };
}

PictureRect OpeningPictureRect(const PictureRect& natural, int areaHeight)
{
    if (natural.Height - natural.Y <= areaHeight)
        return natural;
    // For an area 380 high this gives 4 * 126 - 4 = 500 by 376.
    return { 0, 4, 4 * (areaHeight / 3) - 4, areaHeight - 4 };
}

PictureSize PictureAreaSize(const PictureRect& rect)
{
    return { rect.Width - rect.X, rect.Height - rect.Y };
}

}
