#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fractal {

// The same pass counts as escapeCountsReference, bit for bit, computed many
// points at a time with the widest vector instructions this processor has,
// skipping passes only where the count is sure: points well inside the main
// cardioid or the period-2 bulb, orbits that return exactly to an earlier
// (x, y), which can then never escape, and rows that mirror another exactly.
//
// Every point of a grid: k[i * rows + j] for p[i] + q[j]i.
void escapeCountsFast(const double* p, std::size_t columns, const double* q, std::size_t rows, int* k);

// The instruction sets escapeCountsFast can run on here (Highway's target
// bits), best first, and the choice of one of them; 0 chooses the best.
std::vector<std::int64_t> countingTargets();
void chooseCountingTarget(std::int64_t target);

// The instruction set chosen now, and the points one of its vectors holds
// (at most 8; on scalable vectors, what this processor's length gives).
std::int64_t countingTarget();
std::size_t countingLanes();

} // namespace fractal
