#include "DrawingConstants.h"
#include "EscapeTime.h"
#include "FastEscapeCounts.h"
#include "GridCoordinate.h"
#include "HighwayTargets.h"
#include "KnownInterior.h"

#include <hwy/targets.h>

#include <algorithm>
#include <bit>

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

namespace {

using fractal::GridLast;

// Counts a grid both ways; every k must be the same.
void expectSameCounts(const std::vector<double>& p, const std::vector<double>& q, const char* what)
{
    std::vector<int> fast(p.size() * q.size(), -1), plain(p.size() * q.size(), -2);
    fractal::escapeCountsFast(p.data(), p.size(), q.data(), q.size(), fast.data());
    fractal::escapeCountsReference(p.data(), p.size(), q.data(), q.size(), plain.data());
    for (std::size_t i = 0; i < p.size(); ++i)
        for (std::size_t j = 0; j < q.size(); ++j)
            ASSERT_EQ(fast[i * q.size() + j], plain[i * q.size() + j])
                << what << ": p = " << std::hexfloat << p[i] << ", q = " << q[j] << std::defaultfloat << " (k "
                << plain[i * q.size() + j] << ")";
}

void expectSameCounts(double p, const std::vector<double>& q, const char* what)
{
    expectSameCounts(std::vector<double>{p}, q, what);
}

// The grid of a rectangle, all its rows and the given columns, as one batch.
void expectSameRectangle(double pmin, double pmax, double qmin, double qmax, const std::vector<int>& columns,
                         const char* what)
{
    std::vector<double> p, q(GridLast + 1);
    for (int j = 0; j <= GridLast; ++j)
        q[j] = fractal::gridCoordinate(qmin, qmax, j);
    for (const int i : columns)
        p.push_back(fractal::gridCoordinate(pmin, pmax, i));
    expectSameCounts(p, q, what);
}

std::vector<int> allColumns()
{
    std::vector<int> columns;
    for (int i = 0; i <= GridLast; ++i)
        columns.push_back(i);
    return columns;
}

// Points along a boundary c(t), and just either side of it.
void expectSameAlong(auto boundary, const char* what)
{
    const double offsets[] = {0, 1e-15, -1e-15, 1e-12, -1e-12, 1e-9, -1e-9, 1e-6, -1e-6, 1e-4, -1e-4, 1e-3, -1e-3};
    for (int n = 0; n <= 720; ++n) {
        const std::complex<double> c = boundary(2 * std::numbers::pi * n / 720);
        std::vector<double> q;
        for (const double offset : offsets)
            q.push_back(c.imag() + offset);
        expectSameCounts(c.real(), q, what);
    }
}

// Whether c lies well inside the main cardioid or the period-2 bulb, where
// the plain loop surely runs to the limit (KnownInterior.h).
bool wellInside(double p, double q)
{
    const double dp = p - fractal::BulbCentre;
    if (dp * dp + q * q < fractal::BulbRadius * fractal::BulbRadius)
        return true;
    const double pc = p - fractal::CardioidCusp;
    const double rho2 = pc * pc + q * q;
    return 2 * rho2 < fractal::KnownInteriorShrink * (std::sqrt(rho2) - pc);
}

// Runs a check on every instruction set this processor has and this build
// made code for, the scalar fallback among them.
class OnEveryTarget : public testing::TestWithParam<std::int64_t> {
protected:
    void SetUp() override { fractal::chooseCountingTarget(GetParam()); }
    void TearDown() override { fractal::chooseCountingTarget(0); }
};

TEST_P(OnEveryTarget, DefaultViewsAndExtremes)
{
    struct Rectangle {
        double pmin, pmax, qmin, qmax;
    };
    const double huge = 1e308, biggest = std::numeric_limits<double>::max();
    const double subnormal = std::numeric_limits<double>::denorm_min();
    const Rectangle rectangles[] = {
        {-1, 0, -1, 1},           {-2, 1, -1.5, 1.5},     {-0.2, 0.1, -0.2, 0.2},
        {-0.75, -0.74, 0.1, 0.11}, {1, -2, 1.5, -1.5},    {-0.75, -0.75, -1.5, 1.5},
        {0.25, 0.25, 0, 0},       {10, 10, 0, 0},         {20, 20, 20, 20},
        {-huge, huge, -huge, huge}, {0, huge, -1, 1},     {-biggest, biggest, -1, 1},
        {subnormal, 3 * subnormal, -subnormal, subnormal}, {-1e-300, 1e-300, -1e-310, 1e-310},
        {-0.75, -0.75 + 1e-13, 0, 1e-13}, {0.25, 0.25 + 1e-12, -1e-12, 1e-12},
        {-2, -2, 0, 0},           {-1.25, -1.25, -0.01, 0.01},
    };
    for (const auto& r : rectangles)
        expectSameRectangle(r.pmin, r.pmax, r.qmin, r.qmax, allColumns(), "rectangle");
}

TEST_P(OnEveryTarget, SeededRectanglesNearTheBoundary)
{
    std::mt19937_64 random(20261222);
    std::uniform_real_distribution<double> pAxis(-2.1, 0.6), qAxis(-1.3, 1.3), exponent(-13, -0.5);
    std::uniform_int_distribution<int> column(0, GridLast);
    int rectangles = 0;
    while (rectangles < 300) {
        const double p = pAxis(random), q = qAxis(random);
        const int k = fractal::escapeCount(p, q);
        if (k < 20)
            continue;  // far outside: not near the boundary
        const double half = std::pow(10.0, exponent(random));
        std::vector<int> columns(12);
        for (int& i : columns)
            i = column(random);
        expectSameRectangle(p - half, p + half, q - half, q + half, columns, "near the boundary");
        ++rectangles;
        if (HasFatalFailure())
            return;
    }
}

TEST_P(OnEveryTarget, NextToEveryShortcutsEdge)
{
    auto cardioid = [](double scale) {
        return [scale](double t) {
            const std::complex<double> e = std::polar(1.0, t);
            return fractal::CardioidCusp + scale * (e / 2.0 - e * e / 4.0 - fractal::CardioidCusp);
        };
    };
    auto bulb = [](double radius) {
        return [radius](double t) { return fractal::BulbCentre + std::polar(radius, t); };
    };
    expectSameAlong(cardioid(1.0), "the main cardioid");
    expectSameAlong(cardioid(fractal::KnownInteriorShrink), "the known interior's cardioid");
    expectSameAlong(bulb(0.25), "the period-2 bulb");
    expectSameAlong(bulb(fractal::BulbRadius), "the known interior's bulb");
}

// Rows that are exact negations of each other share their counts; rows that
// only nearly are must not.
TEST_P(OnEveryTarget, MirroredRowsOnlyWhereExact)
{
    // Points near the boundary whose count changes when q moves by one unit
    // in the last place: sharing a near mirror's count would show there.
    static const auto [p, nearPairs] = [] {
        std::mt19937_64 random(1222);
        std::uniform_real_distribution<double> pAxis(-2.0, 0.5), qAxis(0.0, 1.2);
        std::vector<double> points, rows;
        while (points.size() < 12) {
            const double cp = pAxis(random), cq = qAxis(random);
            const double nearMirror = -std::nextafter(cq, 2.0);
            // Both counts are the limit there: not worth the passes.
            if (wellInside(cp, cq))
                continue;
            if (fractal::escapeCount(cp, cq) != fractal::escapeCount(cp, nearMirror)) {
                points.push_back(cp);
                rows.push_back(cq);
                rows.push_back(nearMirror);
            }
        }
        return std::pair(points, rows);
    }();
    std::vector<double> q = nearPairs;
    // Exact pairs in any order and place, zeros of both signs, and a row
    // that equals another without being its negation.
    q.insert(q.begin(), {0.5, 0.0, -0.0, -0.5, 0.25, 0.25, -0.125});
    q.push_back(0.125);
    q.push_back(-0.25);
    std::vector<double> columns = p;
    for (const double c : {-1.0, -0.75, -0.1, 0.3})
        columns.push_back(c);
    expectSameCounts(columns, q, "mirrored rows");
}

// The chosen target is the one counting, at a vector length it can hold.
TEST_P(OnEveryTarget, CountsWithTheChosenTarget)
{
    EXPECT_EQ(fractal::countingTarget(), GetParam());
    const std::size_t lanes = fractal::countingLanes();
    EXPECT_TRUE(lanes >= 1 && lanes <= 8 && std::has_single_bit(lanes)) << lanes;
}

std::string targetName(const testing::TestParamInfo<std::int64_t>& info)
{
    std::string name = hwy::TargetName(info.param);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Targets, OnEveryTarget, testing::ValuesIn(fractal::countingTargets()), targetName);

// The choice is the best this processor runs, and tests really run each.
TEST(CountingTargets, BestFirstAndEachOneChosen)
{
    const std::vector<std::int64_t> targets = fractal::countingTargets();
    ASSERT_FALSE(targets.empty());
    EXPECT_TRUE(std::is_sorted(targets.begin(), targets.end()));  // Highway's better targets have lower bits
#if HWY_ARCH_X86
    // Highway 1.0 builds no AVX2 for 32-bit x86 (nor 1.2 with a GCC before 13).
    const bool avx2 = (HWY_TARGETS & HWY_AVX2) != 0 && __builtin_cpu_supports("avx2");
    EXPECT_EQ(avx2, std::find(targets.begin(), targets.end(), HWY_AVX2) != targets.end());
#endif
}

} // namespace
