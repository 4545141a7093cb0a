#!/usr/bin/env bash
# Makes the README's pictures: runs the window's end-to-end test on a virtual
# X server, which saves its screenshots, and copies two of them into docs/.
set -euo pipefail
source "$(dirname "$0")/lib/build.sh"
scripts/install-deps.sh "${build_packages[@]}" "${test_packages[@]}"

project_configure build
cmake --build build --parallel "$(nproc)"
(cd build && ctest --output-on-failure -R window_end_to_end)
mkdir -p docs
cp build/screenshots/window-after-draw.png build/screenshots/default-picture.png docs/
echo "Wrote docs/window-after-draw.png and docs/default-picture.png"
