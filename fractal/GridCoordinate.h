#pragma once

namespace fractal {

// The coordinate of grid line `index` (0 to GridLast) between `min` and
// `max`: (max - min) * index / GridLast + min, in that order.
//
// Where max - min overflows a double, that formula paints a plainly wrong
// picture (NaN in line 0, infinity elsewhere), so for such bounds the
// coordinate is instead the true value rounded to a double.
double gridCoordinate(double min, double max, int index);

} // namespace fractal
