#include "GridCoordinate.h"

#include "DrawingConstants.h"

#include <cmath>

namespace fractal {
namespace {

// Error-free transformations (Knuth's two-sum, Dekker's product), written
// without fused multiply-add so that they hold on every processor.
struct DoubleDouble {
    double hi;
    double lo;
};

DoubleDouble twoSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    const double err = (a - (s - bb)) + (b - bb);
    return {s, err};
}

DoubleDouble split(double a)
{
    constexpr double Splitter = 134217729.0;  // 2^27 + 1
    const double c = Splitter * a;
    const double hi = c - (c - a);
    return {hi, a - hi};
}

DoubleDouble twoProduct(double a, double b)
{
    const double p = a * b;
    const auto [ah, al] = split(a);
    const auto [bh, bl] = split(b);
    const double err = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
    return {p, err};
}

// (min * (GridLast - index) + max * index) / GridLast, rounded once. Both
// bounds are huge here (their difference overflows), so scaling them down by
// a power of two is exact and keeps every intermediate product finite.
double exactGridCoordinate(double min, double max, int index)
{
    constexpr double Scale = 0x1p-40;
    const DoubleDouble left = twoProduct(min * Scale, GridLast - index);
    const DoubleDouble right = twoProduct(max * Scale, index);
    DoubleDouble numerator = twoSum(left.hi, right.hi);
    numerator = twoSum(numerator.hi, numerator.lo + (left.lo + right.lo));

    const double quotient = numerator.hi / GridLast;
    const DoubleDouble back = twoProduct(quotient, GridLast);
    const double remainder = ((numerator.hi - back.hi) - back.lo) + numerator.lo;
    return (quotient + remainder / GridLast) / Scale;
}

} // namespace

double gridCoordinate(double min, double max, int index)
{
    const double span = max - min;
    if (std::isinf(span))
        return exactGridCoordinate(min, max, index);
    return span * index / GridLast + min;
}

} // namespace fractal
