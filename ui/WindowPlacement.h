#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where a window of outer size `frame` stands when stored at `stored` on a
// screen whose free area is `area`: at `stored` wherever it fits the area
// there; where it would stick out, moved just enough to fit; where it is
// larger than the area, with its top-left corner at the area's. Each
// direction on its own.
QPoint placedTopLeft(QPoint stored, QSize frame, const QRect& area);
