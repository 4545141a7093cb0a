#pragma once

namespace fractal {

// Points well inside the main cardioid or the period-2 bulb, where the orbit
// is attracted to a fixed point or a 2-cycle and the plain loop surely runs
// to IterationLimit. Both regions are the true ones shrunk by
// KnownInteriorShrink (the cardioid about its cusp, the bulb about its
// centre): one part in a million, some ten orders of magnitude wider than the
// rounding of the test or of the orbit, so that points near the true edges
// are left to the iteration. (Orbits near the edges converge slowly but stay
// bounded; the narrower the band, the fewer of them run all their passes.)
//
// Around the cusp at 1/4 the cardioid is rho < (1 - cos theta) / 2, that is
// 2 rho^2 < rho - (p - 1/4); the bulb is the disc of radius 1/4 about -1.
constexpr double KnownInteriorShrink = 0.999999;
constexpr double CardioidCusp = 0.25;
constexpr double BulbCentre = -1.0;
constexpr double BulbRadius = 0.25 * KnownInteriorShrink;

} // namespace fractal
