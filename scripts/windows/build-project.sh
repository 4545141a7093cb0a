#!/usr/bin/env bash
# Inside the Windows build tree: cross-builds the window, the driver and their
# tests against the static Qt at QT, and puts the zip and the installer in OUT.
# Given a PKCS#12 file and a file holding its password (and a time-stamping
# server's URL), both programs, the uninstaller and the installer are signed
# with it. The paths and the URL are single words. The builds are made in
# MANDELBROT_BUILD_ROOT (default /root), the Windows one in build-windows,
# where `ctest` runs the tests under Wine. With MANDELBROT_PACKAGES_ONLY set
# only the programs are built, for a build that is handed out and not tested
# (signed, or built again to compare).
# Usage: build-project.sh PROJECT QT OUT JOBS [P12 PASSWORD_FILE [TIMESTAMP_URL]]
set -euo pipefail
source "$(dirname "$0")/../lib/cross-build.sh"
cross_start "$1" "$4"
qt=$2 out=$3
sign=()
[ -z "${5:-}" ] || sign=("$project/scripts/windows/sign.sh" "$5" "$6" ${7:+--timestamp "$7"})
deps=$root/windows-deps

cross_host_tools
cross_headers "$deps"
build=$root/build-windows
# Debian's Qt from 6.8 on leaves the linking of plugins to each program; a
# static Qt for Windows must link its platform plugin and its style into it.
options=(-DQT_SKIP_AUTO_PLUGIN_INCLUSION=OFF -DMANDELBROT_BENCHMARKS=OFF)
if [ -n "${MANDELBROT_PACKAGES_ONLY:-}" ]; then
    options+=(-DBUILD_TESTING=OFF)
else
    step "GoogleTest for Windows"
    cmake -S /usr/src/googletest -B "$root/build-gtest" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$project/cmake/windows-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF >/dev/null
    cmake --build "$root/build-gtest" --parallel "$jobs" >/dev/null
    cmake --install "$root/build-gtest" >/dev/null
    # The tests run under Wine, with the packages handed out and the Linux
    # driver to compare with.
    options+=(-DGTest_DIR="$deps/lib/cmake/GTest" -DCMAKE_CROSSCOMPILING_EMULATOR="$project/tests/windows/wine-run.sh;$root/wine"
        -DMANDELBROT_WINDOWS_PACKAGES="$out" -DMANDELBROT_HOST_DRIVER="$root/build-host/cli/mandelbrot-draw")
fi
cross_program "$build" "$qt" "${options[@]}"

step "The zip and the installer"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$root/stage/mandelbrot-$version
rm -rf "$root/stage" && mkdir -p "$stage/licences/Qt's libraries"
for program in mandelbrot mandelbrot-draw; do
    x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/$(dirname "$(find "$build" -name "$program.exe" -printf '%P\n' | head -n 1)")/$program.exe"
    [ ${#sign[@]} -eq 0 ] || "${sign[@]}" "$stage/$program.exe"
done
cross_licences "$stage" LICENSE.txt "$project/LICENSE" licences/Qt/SOURCE.txt "$qt/licences/Qt-SOURCE.txt" \
    licences/Qt/LGPL-3.0-only.txt "$qt/licences/source/LICENSES/LGPL-3.0-only.txt" \
    licences/Qt/GPL-3.0-only.txt "$qt/licences/source/LICENSES/GPL-3.0-only.txt" \
    licences/Qt/patches "$qt/licences/patches" \
    "licences/GCC run-time (libstdc++, libgcc).txt" /usr/share/doc/gcc-mingw-w64-base/copyright \
    "licences/MinGW-w64 run-time and winpthreads.txt" /usr/share/doc/mingw-w64-x86-64-dev/copyright
perl "$project/scripts/windows/licences.pl" "$qt/licences/source" "$stage/licences/Qt's libraries"
mkdir -p "$out"
cross_zip "$out/mandelbrot-windows-x86_64.zip" "$root/stage"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DICON="$build/app/mandelbrot.ico" -DOUTFILE="$out/mandelbrot-setup-x86_64.exe" \
    ${sign[@]:+"-DSIGN=${sign[*]}"} "$project/data/windows/installer.nsi"
