#pragma once

namespace fractal {

// The Draw command's constants.
constexpr int IterationLimit = 500;  // most passes per point
constexpr double EscapeBound = 100;  // escape once x*x + y*y > EscapeBound
constexpr int GridLast = 150;        // last column and row index: a 151 x 151 grid
constexpr int GridSize = GridLast + 1;

// The drawing surface behind the image control.
constexpr int SurfaceWidth = 250;
constexpr int SurfaceHeight = 250;

} // namespace fractal
