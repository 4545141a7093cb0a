#pragma once

#include "WindowOperations.h"

#include <cstddef>
#include <string_view>

namespace fractal {

// Counts the passes of one column: k[j] for the point p + q[j]i, j < n.
using ColumnCounter = void (*)(double p, const double* q, int* k, std::size_t n);

// The Draw command: reads and converts the four entries, walks the
// 151 x 151 grid column by column, writes each point's colour and sets the
// progress after each column. A refused entry throws an EntryError before
// any later entry is read and before anything is drawn.
void draw(WindowOperations& window, std::string_view decimalSeparator);

// The same, counting each column with `counter` (by default the fast way,
// which gives the plain loop's counts bit for bit).
void draw(WindowOperations& window, std::string_view decimalSeparator, ColumnCounter counter);

} // namespace fractal
