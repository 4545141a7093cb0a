#!/usr/bin/env bash
# Builds the program and starts its window.
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
scripts/install-deps.sh "${build_packages[@]}"

project_configure build
cmake --build build --parallel "$(nproc)" --target mandelbrot mandelbrot-draw

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "There is no display here to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "To draw without a window, use the headless driver, for example:" >&2
    echo "    build/cli/mandelbrot-draw -1 0 -1 1 -o mandelbrot.png" >&2
    exit 1
fi
exec build/app/mandelbrot
