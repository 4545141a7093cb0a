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
        const double previousX = x;
        x = x * x - y * y + p;
        y = 2 * previousX * y + q;
        if (x * x + y * y > EscapeBound || k == IterationLimit)
            return k;
    }
}

void escapeCountsReference(double p, const double* q, int* k, std::size_t n)
{
    for (std::size_t j = 0; j < n; ++j)
        k[j] = escapeCount(p, q[j]);
}

} // namespace fractal
