#pragma once

namespace fractal {

// True where c = p + qi lies well inside the main cardioid or the period-2
// bulb, so that the orbit is attracted to a fixed point or a 2-cycle and the
// plain loop surely runs to IterationLimit. Both regions are shrunk from the
// true ones by a margin far wider than any rounding, so points near their
// edges are left to the iteration.
bool inKnownInterior(double p, double q);

} // namespace fractal
