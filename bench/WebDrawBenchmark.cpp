// In a browser page: times the Draw command, with the vector kernel the page
// runs, against the plain reference loop, both compiled to WebAssembly and
// run in the same page, on a few views, and prints them side by side. Each
// time is the best of several rounds, as a page's timer and its collector
// add noise of their own.
#include "BenchmarkViews.h"
#include "NullWindow.h"

#include "Draw.h"
#include "EscapeTime.h"
#include "FastEscapeCounts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int Rounds = 7;
constexpr int DrawsPerRound = 5;

// The best time of one draw of `view` in milliseconds.
double bestMilliseconds(const View& view, fractal::GridCounter counter)
{
    // On the heap: the window's picture is larger than a page's whole stack.
    const auto window = std::make_unique<NullWindow>(view.entries);
    double best = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int n = 0; n < DrawsPerRound; ++n)
            fractal::draw(*window, ".", counter);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / DrawsPerRound);
    }
    return best;
}

} // namespace

int main()
{
    std::printf("targets:");
    for (const std::int64_t target : fractal::countingTargets())
        std::printf(" 0x%llx", static_cast<unsigned long long>(target));
    std::printf("\n%-16s %14s %14s %9s\n", "view", "reference ms", "draw ms", "ratio");
    for (const View& view : Views) {
        const double reference = bestMilliseconds(view, fractal::escapeCountsReference);
        const double fast = bestMilliseconds(view, fractal::escapeCountsFast);
        std::printf("%-16s %14.3f %14.3f %8.1fx\n", view.name, reference, fast, reference / fast);
    }
    std::printf("done\n");
}
