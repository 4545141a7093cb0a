// Times a whole click of "Рисовать" in the window (on Qt's offscreen
// platform), beside the Draw command alone, to show where the time goes
// beyond the iteration: pixel writes into the image, progress repaints.
#include "NullWindow.h"

#include "Draw.h"
#include "Unit1.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

void drawOnly(benchmark::State& state)
{
    NullWindow window({"-1", "0", "-1", "1"});
    for (auto _ : state)
        fractal::draw(window, ".");
}

void wholeClick(benchmark::State& state)
{
    TForm1 form;
    form.show();
    QApplication::processEvents();
    for (auto _ : state) {
        form.Button1->click();
        // The repaint the pixel writes scheduled.
        QApplication::processEvents();
    }
}

} // namespace

BENCHMARK(drawOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(wholeClick)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("LC_ALL", "C.UTF-8");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
