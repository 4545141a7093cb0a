/*
 * Clamps a window's top-left corner into an area, one axis at a time.
 */
#include "WindowPlacement.h"

#include <algorithm>

namespace {

int placed(int stored, int length, int areaFrom, int areaLength)
{
    // Past this, std::clamp's upper bound exceeds its lower, as it requires: stored 900, length
    // 300, area 0 to 1000 gives 700.
    if (length >= areaLength)
        return areaFrom;
    return std::clamp(stored, areaFrom, areaFrom + areaLength - length);
}

} // namespace

QPoint placedTopLeft(QPoint stored, QSize frame, const QRect& area)
{
    return {placed(stored.x(), frame.width(), area.x(), area.width()),
            placed(stored.y(), frame.height(), area.y(), area.height())};
}
