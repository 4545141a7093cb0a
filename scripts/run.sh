#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/packages.sh
scripts/install-deps.sh "${build_packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --parallel "$(nproc)" --target mandelbrot-draw

./build/cli/mandelbrot-draw -1 0 -1 1 -o build/mandelbrot.png
echo "Drew the default picture (-1 0 -1 1) into $(pwd)/build/mandelbrot.png"
