/*
 * Runs the Draw command against a recording window that keeps the pixels, the progress values and
 * the order of calls, and checks them against known colours. Other tests take the steps beneath it
 * singly: grid index to coordinate, pass count to colour, and point to pass count by both the
 * plain and the fast routine. The counting tests rest on a table of points whose counts change
 * once a multiply and an add are rounded together.
 */
#include "RecordingWindow.h"

#include "Draw.h"
#include "DrawingConstants.h"
#include "EntryErrors.h"
#include "EscapeColour.h"
#include "EscapeTime.h"
#include "FastEscapeCounts.h"
#include "GridCoordinate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using fractal::ColourValue;
using fractal::GridLast;
using fractal::makeColour;
using fractal::Navy;
using fractal::White;
using Call = RecordingWindow::Call;

namespace {

// The first two entries bound the columns' coordinate, the last two the rows'. They must be
// written with '.', the separator passed to draw.
RecordingWindow drawn(std::array<std::string, 4> entries)
{
    RecordingWindow window(std::move(entries));
    fractal::draw(window, ".");
    return window;
}

struct PixelCase {
    int x;
    int y;
    ColourValue colour;
};

// Corner (0, 0) is the point (-1, -1): its squared distance from 0 after each pass is 2, 2, 10,
// then 106, so it escapes on pass 4 and gets 250 - 4 / 2 = 248. Pixels from index 151 on lie
// beyond the grid and stay White.
TEST(Draw, DefaultViewHasTheKnownColours)
{
    const RecordingWindow window = drawn({"-1", "0", "-1", "1"});
    const PixelCase cases[] = {
        {0, 0, makeColour(248, 248, 250)},   {0, 150, makeColour(248, 248, 250)}, {150, 0, Navy},
        {150, 75, Navy},   {0, 75, Navy},    {75, 75, Navy},
        {151, 0, White},   {0, 151, White},  {249, 249, White}, {200, 100, White},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window.surface->pixel(c.x, c.y), c.colour) << c.x << "," << c.y;
}

// Equal bounds put every grid point on the same coordinates, so one count must colour the whole
// square and nothing outside it.
TEST(Draw, WholeSquareShadesForUniformEntries)
{
    struct Case {
        std::array<std::string, 4> entries;
        ColourValue colour;
    };
    const Case cases[] = {
        {{"20", "20", "20", "20"}, makeColour(250, 250, 250)},  // escapes on pass 1
        {{"10", "10", "0", "0"}, makeColour(249, 249, 250)},    // exactly 100 after pass 1 is no escape
    };
    for (const auto& c : cases) {
        const RecordingWindow window = drawn(c.entries);
        for (int x = 0; x < fractal::SurfaceWidth; ++x)
            for (int y = 0; y < fractal::SurfaceHeight; ++y)
                ASSERT_EQ(window.surface->pixel(x, y), x <= GridLast && y <= GridLast ? c.colour : White)
                    << c.entries[0] << " at " << x << "," << y;
    }
}

// The first two channels are 250 - k / 2 in integer division, so 2 and 3 share 249 and 499 gives
// 1. A count of 500 leaves that scale and is Navy.
TEST(EscapeColour, ShadesByHalfThePassCount)
{
    const std::pair<int, ColourValue> cases[] = {
        {1, makeColour(250, 250, 250)}, {2, makeColour(249, 249, 250)}, {3, makeColour(249, 249, 250)},
        {4, makeColour(248, 248, 250)}, {498, makeColour(1, 1, 250)},   {499, makeColour(1, 1, 250)},
        {500, Navy},
    };
    for (const auto& [k, colour] : cases)
        EXPECT_EQ(fractal::escapeColour(k), colour) << k;
}

TEST(Draw, WritesColumnsTopToBottomWithProgressAfterEach)
{
    const RecordingWindow window = drawn({"-1", "0", "-1", "1"});
    // Four reads, then 151 pixels and one progress call for each of the 151 columns. Checking the
    // size first keeps the indexing below in range.
    ASSERT_EQ(window.calls.size(), 4u + 151u * 152u);
    std::size_t call = 4;
    for (int i = 0; i <= GridLast; ++i) {
        for (int j = 0; j <= GridLast; ++j, ++call) {
            ASSERT_EQ(window.calls[call], Call::Pixel);
            // pixelOrder holds pixels only, so the four reads and the i progress calls made before
            // column i are taken off the index.
            ASSERT_EQ(window.pixelOrder[call - 4 - i], (std::array{i, j}));
        }
        ASSERT_EQ(window.calls[call++], Call::Progress);
    }
    ASSERT_EQ(window.progress.size(), 151u);
    // Progress is i * 100 / 150 rounded to the nearest whole number: column 1 gives 0.67, shown as
    // 1, and column 2 gives 1.33, also 1.
    const int start[] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(window.progress[i], start[i]);
    EXPECT_EQ(window.progress[75], 50);
    EXPECT_EQ(window.progress.back(), 100);
    for (std::size_t i = 1; i < window.progress.size(); ++i)
        EXPECT_LE(window.progress[i - 1], window.progress[i]);
}

// Each entry is converted before the next is read, so a bad entry n leaves exactly n + 1 reads and
// no pixel or progress call.
TEST(Draw, RefusedEntryStopsBeforeLaterReadsAndAnyDrawing)
{
    for (int bad = 0; bad < 4; ++bad) {
        std::array<std::string, 4> entries{"-1", "0", "-1", "1"};
        entries[bad] = "abc";
        RecordingWindow window(entries);
        EXPECT_THROW(fractal::draw(window, "."), fractal::ConversionError);
        EXPECT_EQ(window.reads.size(), static_cast<std::size_t>(bad + 1));
        for (int n = 0; n <= bad; ++n)
            EXPECT_EQ(window.reads[n], static_cast<fractal::Entry>(n));
        EXPECT_EQ(window.calls, std::vector<Call>(bad + 1, Call::Read));
    }
    RecordingWindow overflow({"-1", "1e400", "-1", "1"});
    EXPECT_THROW(fractal::draw(overflow, "."), fractal::FloatOverflowError);
    EXPECT_EQ(overflow.calls, std::vector<Call>(2, Call::Read));
}

TEST(Draw, SecondDrawRepaintsOnlyTheGrid)
{
    // The first picture is all count 1, a shade the second has nowhere, so any grid pixel left
    // unpainted would show.
    RecordingWindow window({"20", "20", "20", "20"});
    fractal::draw(window, ".");
    window.entries = {"-1", "0", "-1", "1"};
    fractal::draw(window, ".");
    const RecordingWindow fresh = drawn({"-1", "0", "-1", "1"});
    for (int x = 0; x < fractal::SurfaceWidth; ++x)
        for (int y = 0; y < fractal::SurfaceHeight; ++y)
            ASSERT_EQ(window.surface->pixel(x, y), fresh.surface->pixel(x, y)) << x << "," << y;
}

TEST(Draw, MirroredAndDegenerateRectangles)
{
    const RecordingWindow normal = drawn({"-2", "1", "-1.5", "1.5"});
    const RecordingWindow mirrored = drawn({"1", "-2", "1.5", "-1.5"});
    const RecordingWindow line = drawn({"-0.75", "-0.75", "-1.5", "1.5"});
    bool differs = false;
    for (int i = 0; i <= GridLast; ++i)
        for (int j = 0; j <= GridLast; ++j) {
            const auto& s = *normal.surface;
            differs |= s.pixel(i, j) != s.pixel(GridLast - i, j);
            // Grid lines of the mirrored picture land on the same points up to rounding;
            // the picture is the set's own mirror image about q = 0 as well.
            EXPECT_EQ(mirrored.surface->pixel(i, j), fractal::escapeColour(fractal::escapeCount(
                                                         fractal::gridCoordinate(1, -2, i),
                                                         fractal::gridCoordinate(1.5, -1.5, j))));
            // Both column bounds are -0.75, so every column must repeat column 0.
            EXPECT_EQ(line.surface->pixel(i, j), line.surface->pixel(0, j));
        }
    EXPECT_TRUE(differs);
    // Column 0 mirrored and column 150 normal both fall on p = 1 exactly, and row 75 on q = 0, so
    // rounding cannot part them.
    EXPECT_EQ(mirrored.surface->pixel(0, 75), normal.surface->pixel(150, 75));
    EXPECT_EQ(mirrored.surface->pixel(150, 0), normal.surface->pixel(0, 150));
}

// The order of operations matters. For the bounds 5e-324 and 1e-323 the span is one smallest
// subnormal, and dividing it by 150 before multiplying would give 0 at every index.
TEST(GridCoordinate, FollowsTheFormulaBitForBit)
{
    const std::array<double, 2> bounds[] = {{-1, 0}, {-2, 1}, {0.1, 0.3}, {1, -2}, {-1e300, 1e300}, {5e-324, 1e-323}};
    for (const auto& [min, max] : bounds)
        for (int i = 0; i <= GridLast; ++i)
            ASSERT_EQ(fractal::gridCoordinate(min, max, i), (max - min) * i / GridLast + min) << min << " " << i;
}

// Here max - min overflows to infinity, and the plain formula would give NaN at index 0 and
// infinity after it. The true value at index 30 of -1e308 to 1e308 is -1e308 + 2e308 * 30 / 150 =
// -0.6e308.
TEST(GridCoordinate, SpanBeyondTheDoubleRangeStaysTrue)
{
    const double big = 1e308;
    const double biggest = std::numeric_limits<double>::max();
    struct Case {
        double min, max;
        int index;
        double expected;
    };
    const Case cases[] = {
        {-big, big, 0, -big},    {-big, big, 150, big},  {-big, big, 75, 0},
        {big, -big, 0, big},     {big, -big, 150, -big}, {-big, big, 30, -big * 0.6},
        {-biggest, biggest, 0, -biggest}, {-biggest, biggest, 150, biggest}, {-biggest, biggest, 75, 0},
        {-biggest, biggest, 1, -biggest / 75 * 74},
    };
    for (const auto& c : cases) {
        const double value = fractal::gridCoordinate(c.min, c.max, c.index);
        EXPECT_EQ(value, c.expected) << c.min << " " << c.max << " " << c.index;
    }
    for (int i = 0; i <= GridLast; ++i) {
        const double value = fractal::gridCoordinate(-big, big, i);
        ASSERT_FALSE(std::isnan(value));
        ASSERT_NEAR(value / big, (2.0 * i - GridLast) / GridLast, 1e-15);
    }
}

// A NaN coordinate never compares greater than 100, so its point would run to the limit and be
// painted Navy. Only the centre, where both coordinates are 0, may be.
TEST(Draw, HugeSpanPaintsNoFalseInside)
{
    // Every point of this rectangle is far outside the set, column 0 included.
    const RecordingWindow window = drawn({"-1e308", "1e308", "-1e308", "1e308"});
    for (int i = 0; i <= GridLast; ++i)
        for (int j = 0; j <= GridLast; ++j)
            ASSERT_EQ(window.surface->pixel(i, j), i == 75 && j == 75 ? Navy : makeColour(250, 250, 250))
                << i << "," << j;
}

// Points whose pass count changes when a multiply and an add are fused. The
// plain count must hold: a build that contracts arithmetic fails here.
struct ContractionPoint {
    double p, q;
    // The count when every product and sum is rounded on its own.
    int plain;
    // The count fusedEscapeCount gives; another choice of which operations to fuse could give
    // another.
    int fused;
};

// Hexadecimal literals give the exact doubles, which matters because these counts hang on the last
// bits.
const ContractionPoint ContractionPoints[] = {
    {-0x1.1b046ff290ebep-1, -0x1.22be12781b9bdp-1, 243, 238},
    {0x1.9dc9b1c78362p-3, -0x1.238be1cfc1e0cp-1, 283, 218},
    {-0x1.0ad8babd16a02p-1, 0x1.3560061e1e13cp-1, 422, 423},
    {-0x1.60ba93ed01172p-1, -0x1.4e04965055cbp-2, 428, 429},
    {-0x1.8324ce430958p-4, 0x1.bf98353acc5d8p-1, 392, 391},
    {-0x1.d87482305d72p-2, 0x1.2b025085f42b8p-1, 343, 341},
};

int fusedEscapeCount(double p, double q)
{
    double x = 0, y = 0;
    int k = 0;
    while (true) {
        ++k;
        // y needs the x from before this pass, which the next line overwrites.
        const double previousX = x;
        x = std::fma(x, x, -(y * y)) + p;
        y = std::fma(2 * previousX, y, q);
        if (std::fma(x, x, y * y) > 100 || k == fractal::IterationLimit)
            return k;
    }
}

// Whether this C library's std::fma rounds once, as a fused multiply-add
// does; MinGW-w64's does not. The rounding error of a product is a double,
// found exactly without fma by Dekker's splitting, and a fused
// fma(a, b, -a * b) gives exactly that error.
bool fmaIsFused()
{
    // Multiplying by 2^27 + 1 and subtracting back leaves the upper half of v's bits in high and
    // the rest in low, short enough for products of halves to be exact. The subtractions must be
    // done as written; simplified algebraically, high would be v and low 0.
    const auto split = [](double v, double& high, double& low) {
        const double scaled = 0x1p27 * v + v;
        high = scaled - (scaled - v);
        low = v - high;
    };
    std::mt19937_64 random(17);
    std::uniform_real_distribution<double> value(-16, 16);
    for (int n = 0; n < 10000; ++n) {
        const double a = value(random), b = value(random), product = a * b;
        double aHigh, aLow, bHigh, bLow;
        split(a, aHigh, aLow);
        split(b, bHigh, bLow);
        // The terms are added from the largest down, so that each partial sum stays exact.
        const double error = ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
        if (std::fma(a, b, -product) != error)
            return false;
    }
    return true;
}

TEST(EscapeCount, NoFusedMultiplyAdd)
{
    for (const auto& point : ContractionPoints) {
        EXPECT_EQ(fractal::escapeCount(point.p, point.q), point.plain) << point.p << " " << point.q;
        int fast = 0;
        fractal::escapeCountsFast(&point.p, 1, &point.q, 1, &fast);
        EXPECT_EQ(fast, point.plain) << point.p << " " << point.q;
    }
}

// The points are ones whose counts a fused multiply-add does change.
TEST(EscapeCount, FusedCountsDiffer)
{
    // With an fma that rounds twice, the loop would not reproduce the table's fused counts, so the
    // test is skipped rather than failed.
    if (!fmaIsFused())
        GTEST_SKIP() << "this C library's std::fma rounds twice, so no fused reference can be built here";
    for (const auto& point : ContractionPoints)
        EXPECT_EQ(fusedEscapeCount(point.p, point.q), point.fused) << point.p << " " << point.q;
}

} // namespace
