#include "KnownInterior.h"

#include <cmath>

namespace fractal {
namespace {

// The cardioid scaled by this about its cusp at 1/4, and the bulb's radius
// 1/4 scaled by the same.
constexpr double Shrink = 0.999;
constexpr double Cusp = 0.25;
constexpr double BulbCentre = -1.0;
constexpr double BulbRadius = 0.25 * Shrink;

} // namespace

bool inKnownInterior(double p, double q)
{
    const double q2 = q * q;
    const double dp = p - BulbCentre;
    if (dp * dp + q2 < BulbRadius * BulbRadius)
        return true;
    // Around the cusp, the cardioid is rho < (1 - cos theta) / 2, that is
    // 2 rho^2 < rho - (p - 1/4).
    const double pc = p - Cusp;
    const double rho2 = pc * pc + q2;
    return 2 * rho2 < Shrink * (std::sqrt(rho2) - pc);
}

} // namespace fractal
