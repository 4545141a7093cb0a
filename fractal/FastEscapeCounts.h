#pragma once

#include <cstddef>

namespace fractal {

// The same pass counts as escapeCountsReference, bit for bit, computed many
// points at a time with the widest vector instructions this processor has,
// skipping passes only where the count is sure: points well inside the main
// cardioid or the period-2 bulb, and orbits that return exactly to an
// earlier (x, y), which can then never escape.
void escapeCountsFast(double p, const double* q, int* k, std::size_t n);

} // namespace fractal
