#pragma once

#include <cstddef>

namespace fractal {

// The pass count k of the point c = p + qi: passes of z <- z*z + c from
// z = 0, each counted before its bound test, stopping when x*x + y*y exceeds
// EscapeBound or k reaches IterationLimit. This is the plain loop, the
// reference that every faster way of counting must agree with bit for bit.
int escapeCount(double p, double q);

// escapeCount(p[i], q[j]) into k[i * rows + j] for every point of a grid.
void escapeCountsReference(const double* p, std::size_t columns, const double* q, std::size_t rows, int* k);

} // namespace fractal
