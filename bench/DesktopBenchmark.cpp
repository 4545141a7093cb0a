// What the window program costs on a real X server (run it on Xvfb), beside a
// bare Qt Widgets window of the same outer size and place with one push
// button where "Рисовать" is (BareWindow.cpp, built with this benchmark):
//   start-up: from starting the process until its window is first painted,
//             as the X server sees it (a Damage event on the window);
//   click:    the process's CPU time (all its threads) for one real click on
//             the button, sent through XTest, less what it spends idle.
// The Draw command alone is timed too, for the goal a click is held to: a
// bare button's click plus four times the Draw command.
#include "NullWindow.h"
#include "SummaryReporter.h"

#include "Draw.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sched.h>
#include <set>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Rect {
    int x, y, width, height;
};
// As ui/Unit1.ui stores them (bench/CMakeLists.txt).
constexpr Rect StoredWindow{FORM_WINDOW}, StoredButton{FORM_BUTTON};
// Long enough for a click to be handled in full, draw and repaints.
constexpr auto ClickSettles = std::chrono::milliseconds(40);

// CPU time of every thread of a process so far, from the scheduler's own
// nanosecond count.
double cpuSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return 0;
    double nanoseconds = 0;
    while (const dirent* task = readdir(folder)) {
        if (task->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + task->d_name + "/schedstat");
        double onCpu = 0;
        schedstat >> onCpu;
        nanoseconds += onCpu;
    }
    closedir(folder);
    return nanoseconds * 1e-9;
}

// The programs run on one core, as the window draws on its one UI thread;
// the benchmark watches from another, so that waiting for its events takes
// nothing from them, nor does what they do after their first paint delay
// the benchmark's seeing it.
struct Cores {
    cpu_set_t programs;
    cpu_set_t benchmark;
};

Cores cores;

void splitCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&cores.programs);
    CPU_ZERO(&cores.benchmark);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &allowed))
            continue;
        CPU_SET(cpu, taken++ == 0 ? &cores.programs : &cores.benchmark);
    }
    if (CPU_COUNT(&cores.benchmark) == 0)  // a single core: they share it
        cores.benchmark = cores.programs;
    sched_setaffinity(0, sizeof cores.benchmark, &cores.benchmark);
}

// A program started on the X server, with its window once painted.
class Launched {
public:
    Launched(Display* display, int damageEvent, const std::vector<std::string>& argv) : display_(display)
    {
        const Window root = DefaultRootWindow(display_);
        XSelectInput(display_, root, SubstructureNotifyMask);
        XSync(display_, True);
        const Clock::time_point started = Clock::now();
        pid_ = fork();
        if (pid_ == 0) {
            sched_setaffinity(0, sizeof cores.programs, &cores.programs);
            std::vector<char*> args;
            for (const std::string& arg : argv)
                args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        std::set<Window> watched;
        while (true) {
            XEvent event;
            if (!nextEvent(event, std::chrono::seconds(20)))
                throw std::runtime_error("the window was not painted: " + argv[0]);
            if (event.type == CreateNotify && event.xcreatewindow.parent == root &&
                event.xcreatewindow.width == StoredWindow.width && event.xcreatewindow.height == StoredWindow.height) {
                // Watched from its creation on, so that no paint is missed.
                damages_.push_back(XDamageCreate(display_, event.xcreatewindow.window, XDamageReportNonEmpty));
                watched.insert(event.xcreatewindow.window);
            } else if (event.type == damageEvent + XDamageNotify) {
                const auto& damage = reinterpret_cast<const XDamageNotifyEvent&>(event);
                if (watched.count(damage.drawable)) {
                    window_ = damage.drawable;
                    break;
                }
            }
        }
        startUp_ = std::chrono::duration<double>(Clock::now() - started).count();
        startUpCpu_ = cpuSeconds(pid_);
        XSelectInput(display_, root, NoEventMask);
        for (const Damage damage : damages_)
            XDamageDestroy(display_, damage);
        XSync(display_, True);
    }

    ~Launched()
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }

    double startUpSeconds() const { return startUp_; }
    // The process's CPU time by then.
    double startUpCpuSeconds() const { return startUpCpu_; }
    pid_t pid() const { return pid_; }

    void clickButton()
    {
        // The middle of the button.
        XTestFakeMotionEvent(display_, -1, StoredWindow.x + StoredButton.x + StoredButton.width / 2,
                             StoredWindow.y + StoredButton.y + StoredButton.height / 2, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

private:
    bool nextEvent(XEvent& event, std::chrono::milliseconds timeout)
    {
        const Clock::time_point until = Clock::now() + timeout;
        while (!XPending(display_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0)
                return false;
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(left));
        }
        XNextEvent(display_, &event);
        return true;
    }

    Display* display_;
    pid_t pid_ = -1;
    Window window_ = 0;
    std::vector<Damage> damages_;
    double startUp_ = 0;
    double startUpCpu_ = 0;
};

struct Program {
    const char* name;
    std::vector<std::string> argv;
};

std::vector<Program> programs()
{
    return {{"window program", {MANDELBROT_PROGRAM}}, {"bare Qt window", {BARE_WINDOW}}};
}

Display* display = nullptr;
int damageEvent = 0;

void startUp(benchmark::State& state, const Program& program)
{
    double cpu = 0;
    for (auto _ : state) {
        Launched launched(display, damageEvent, program.argv);
        state.SetIterationTime(launched.startUpSeconds());
        cpu += launched.startUpCpuSeconds();
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1e3, benchmark::Counter::kAvgIterations);
}

void click(benchmark::State& state, const Program& program)
{
    Launched launched(display, damageEvent, program.argv);
    // What the program spends doing nothing over as long as a click is given.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double idleBefore = cpuSeconds(launched.pid());
    std::this_thread::sleep_for(ClickSettles * 10);
    const double idle = (cpuSeconds(launched.pid()) - idleBefore) / 10;
    // The first click, which loads what a click needs, is not counted.
    launched.clickButton();
    std::this_thread::sleep_for(ClickSettles * 5);
    for (auto _ : state) {
        const double before = cpuSeconds(launched.pid());
        launched.clickButton();
        std::this_thread::sleep_for(ClickSettles);
        state.SetIterationTime(std::max(0.0, cpuSeconds(launched.pid()) - before - idle));
    }
}

void drawAlone(benchmark::State& state)
{
    NullWindow window({"-1", "0", "-1", "1"});
    for (auto _ : state)
        fractal::draw(window, ".");
}

} // namespace

int main(int argc, char** argv)
{
    display = XOpenDisplay(nullptr);
    int damageError = 0, testEvent = 0, testError = 0, major = 0, minor = 0;
    if (!display || !XDamageQueryExtension(display, &damageEvent, &damageError) ||
        !XTestQueryExtension(display, &testEvent, &testError, &major, &minor)) {
        std::fputs("desktop_benchmark: needs an X server with the DAMAGE and XTEST extensions (run it on Xvfb)\n",
                   stderr);
        return 1;
    }

    splitCores();
    for (const Program& program : programs()) {
        benchmark::RegisterBenchmark((std::string("start-up/") + program.name).c_str(), startUp, program)
            ->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("click/") + program.name).c_str(), click, program)
            ->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("draw alone", drawAlone)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const auto of = [&](const std::string& name) { return reporter.seconds(name).value_or(0) * 1e3; };
    const double startProgram = of("start-up/window program/iterations:10/manual_time");
    const double startBare = of("start-up/bare Qt window/iterations:10/manual_time");
    const double clickProgram = of("click/window program/iterations:20/manual_time");
    const double clickBare = of("click/bare Qt window/iterations:20/manual_time");
    const double draw = of("draw alone");
    std::printf("\n%-34s %10s %10s %8s\n", "", "program", "bare Qt", "ratio");
    std::printf("%-34s %10.2f %10.2f %7.2fx   (goal: at most 1.10x)\n", "start-up until painted, ms", startProgram,
                startBare, startProgram / startBare);
    std::printf("%-34s %10.2f %10.2f %7.2fx\n", "CPU per click, ms", clickProgram, clickBare, clickProgram / clickBare);
    std::printf("%-34s %10.2f   (goal for a click: at most %.2f ms, bare click + 4 x draw)\n", "Draw command alone, ms",
                draw, clickBare + 4 * draw);
    benchmark::Shutdown();
    XCloseDisplay(display);
}
