#pragma once

#include <cstddef>

namespace fractal {

// The pass count k of the point c = p + qi: passes of z <- z*z + c from
// z = 0, each counted before its bound test, stopping when x*x + y*y exceeds
// EscapeBound or k reaches IterationLimit. This is the plain loop, the
// reference that every faster way of counting must agree with bit for bit.
int escapeCount(double p, double q);

// escapeCount(p, q[j]) into k[j] for each of the n rows of one column.
void escapeCountsReference(double p, const double* q, int* k, std::size_t n);

} // namespace fractal
