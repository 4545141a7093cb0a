#!/usr/bin/env bash
# Builds the benchmarks and runs them: the Draw command beside the plain
# reference loop on four views; a whole click in the window (offscreen); then,
# on a virtual X server, the window program's start-up and CPU per click
# beside a bare Qt window of the same size.
# Extra arguments go to every benchmark (Google Benchmark's flags).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
source scripts/lib/build.sh
scripts/install-deps.sh "${build_packages[@]}" xvfb

project_configure build
cmake --build build --parallel "$(nproc)" --target draw_benchmark click_benchmark desktop_benchmark

# One core, as the window draws on its one UI thread.
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c 0)
repeated=(--benchmark_repetitions=9 --benchmark_report_aggregates_only=true)
"${pin[@]}" build/bench/draw_benchmark "${repeated[@]}" "$@"
"${pin[@]}" build/bench/click_benchmark "${repeated[@]}" "$@"

source tests/lib/test-lib.sh
start_display
mkdir -m 700 "$work/runtime"
# Start-ups of the two programs take turns, so that whatever else the machine
# does weighs on both alike. The benchmark puts the programs on one core and
# itself on another.
XDG_RUNTIME_DIR="$work/runtime" LC_ALL=C.UTF-8 build/bench/desktop_benchmark \
    --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"
