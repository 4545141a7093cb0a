#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the drawing
# core again under AddressSanitizer and UndefinedBehaviorSanitizer with the
# conversion fuzzer.
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
scripts/install-deps.sh "${build_packages[@]}" "${test_packages[@]}"
jobs=$(nproc)

# Upstream's own .deb is tested here too, as a release is.
project_configure build -DMANDELBROT_RELEASE_TESTS=ON
cmake --build build --parallel "$jobs"
(cd build && ctest --output-on-failure --parallel "$jobs")

project_configure build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DMANDELBROT_SANITIZE=ON -DMANDELBROT_FUZZ=ON -DMANDELBROT_WINDOW=OFF -DMANDELBROT_DRIVER=OFF \
    -DMANDELBROT_BENCHMARKS=OFF
cmake --build build-sanitize --parallel "$jobs"
(cd build-sanitize && ctest --output-on-failure --parallel "$jobs")
