#pragma once

#include "WindowOperations.h"

#include <cstddef>
#include <string_view>

namespace fractal {

// Counts the passes of every grid point: k[i * rows + j] for p[i] + q[j]i.
using GridCounter = void (*)(const double* p, std::size_t columns, const double* q, std::size_t rows, int* k);

// The Draw command: reads and converts the four entries, walks the
// 151 x 151 grid column by column, writes each point's colour and sets the
// progress after each column. A refused entry throws an EntryError before
// any later entry is read and before anything is drawn.
void draw(WindowOperations& window, std::string_view decimalSeparator);

// The same, counting with `counter`. The overload above counts the fast way,
// which gives the plain loop's counts bit for bit.
void draw(WindowOperations& window, std::string_view decimalSeparator, GridCounter counter);

} // namespace fractal
