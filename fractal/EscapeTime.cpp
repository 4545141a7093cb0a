/*
 * Counts escape passes for one point in plain doubles, and fills a grid by repeating that for each
 * coordinate pair.
 */
#include "EscapeTime.h"

#include "DrawingConstants.h"

namespace fractal {

int escapeCount(double p, double q)
{
    double x = 0;
    double y = 0;
    int k = 0;
    while (true) {
        ++k;
        // The y update needs the old x, which the next line overwrites.
        const double previousX = x;
        x = x * x - y * y + p;
        y = 2 * previousX * y + q;
        if (x * x + y * y > EscapeBound || k == IterationLimit)
            return k;
    }
}

void escapeCountsReference(const double* p, std::size_t columns, const double* q, std::size_t rows, int* k)
{
    for (std::size_t i = 0; i < columns; ++i)
        for (std::size_t j = 0; j < rows; ++j)
            k[i * rows + j] = escapeCount(p[i], q[j]);
}

} // namespace fractal
