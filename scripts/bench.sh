#!/usr/bin/env bash
# Builds the benchmarks and runs them: the Draw command beside the plain
# reference loop on four views, then a whole click in the window (offscreen).
# Extra arguments go to both benchmarks (Google Benchmark's flags).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/install-deps.sh "${build_packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --parallel "$(nproc)" --target draw_benchmark click_benchmark

# One core, as the window draws on its one UI thread.
pin=()
command -v taskset >/dev/null 2>&1 && pin=(taskset -c 0)
"${pin[@]}" build/bench/draw_benchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
"${pin[@]}" build/bench/click_benchmark --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"
