// Times the Draw command against the plain reference loop on a few views,
// and prints them side by side with their ratio and the time per pass.
#include "BenchmarkViews.h"
#include "NullWindow.h"
#include "SummaryReporter.h"

#include "Draw.h"
#include "DrawingConstants.h"
#include "EscapeTime.h"
#include "FastEscapeCounts.h"
#include "GridCoordinate.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The passes the plain loop makes over a view: the sum of every point's k.
double passesOf(const View& view)
{
    const double pmin = std::stod(view.entries[0]), pmax = std::stod(view.entries[1]);
    const double qmin = std::stod(view.entries[2]), qmax = std::stod(view.entries[3]);
    double passes = 0;
    for (int i = 0; i <= fractal::GridLast; ++i)
        for (int j = 0; j <= fractal::GridLast; ++j)
            passes += fractal::escapeCount(fractal::gridCoordinate(pmin, pmax, i), fractal::gridCoordinate(qmin, qmax, j));
    return passes;
}

void drawView(benchmark::State& state, const View& view, fractal::GridCounter counter)
{
    NullWindow window(view.entries);
    for (auto _ : state)
        fractal::draw(window, ".", counter);
}

} // namespace

int main(int argc, char** argv)
{
    for (const View& view : Views) {
        benchmark::RegisterBenchmark((std::string("reference/") + view.name).c_str(), drawView, view,
                                     fractal::escapeCountsReference)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("draw/") + view.name).c_str(), drawView, view,
                                     fractal::escapeCountsFast)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Time per pass is over the passes the plain loop makes for the view.
    std::printf("\n%-16s %14s %14s %9s %17s %16s\n", "view", "reference ms", "draw ms", "ratio", "reference ns/pass",
                "draw ns/pass");
    for (const View& view : Views) {
        const auto reference = reporter.seconds(std::string("reference/") + view.name);
        const auto fast = reporter.seconds(std::string("draw/") + view.name);
        if (!reference || !fast)
            continue;
        const double passes = passesOf(view);
        std::printf("%-16s %14.3f %14.3f %8.1fx %16.3f %16.3f\n", view.name, *reference * 1e3, *fast * 1e3,
                    *reference / *fast, *reference / passes * 1e9, *fast / passes * 1e9);
    }
    benchmark::Shutdown();
}
