#!/usr/bin/env bash
# Inside the Windows build tree: cross-builds the window, the driver and their
# tests against the static Qt at QT, and puts the zip and the installer in OUT.
# Given a PKCS#12 file and a file holding its password (and a time-stamping
# server's URL), both programs, the uninstaller and the installer are signed
# with it. The paths and the URL are single words. The builds are made in
# MANDELBROT_BUILD_ROOT (default /root), the Windows one in build-windows,
# where `ctest` runs the tests under Wine.
# Usage: build-project.sh PROJECT QT OUT JOBS [P12 PASSWORD_FILE [TIMESTAMP_URL]]
set -euo pipefail
project=$1 qt=$2 out=$3 jobs=$4
sign=()
[ -z "${5:-}" ] || sign=("$project/scripts/windows/sign.sh" "$5" "$6" ${7:+--timestamp "$7"})
root=${MANDELBROT_BUILD_ROOT:-/root}
deps=$root/windows-deps
toolchain=$project/cmake/windows-x86_64.cmake
step() { echo "-- $*"; }

# The zip and the installer are the same bytes whenever and wherever they are
# made: every file handed out carries the last commit's time (the entries'
# times of the zip, the file times the installer packs), and the zip lists
# its entries in one order, with no owner or time fields beyond the DOS time.
source_date_epoch() {
    [ -n "${SOURCE_DATE_EPOCH:-}" ] && { echo "$SOURCE_DATE_EPOCH"; return; }
    git -C "$project" log -1 --format=%ct 2>/dev/null && return
    sed -n '/^[0-9][0-9]*$/p' "$project/cmake/source-date-epoch"
}
date_stage() {
    find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}
# The tools that write a time (strip, into the programs' headers) write it.
SOURCE_DATE_EPOCH=$(source_date_epoch)
[ -n "$SOURCE_DATE_EPOCH" ] || { echo "No commit time for the files handed out" >&2; exit 1; }
export SOURCE_DATE_EPOCH
zip_stage() {
    local zip=$1 folder=$2
    rm -f "$zip"
    (cd "$(dirname "$folder")" && find "$(basename "$folder")" | LC_ALL=C sort | TZ=UTC zip -q -X -@ "$zip")
}

step "mandelbrot-icon for this machine, which draws the icon, and the Linux driver the tests compare with"
cmake -S "$project" -B $root/build-host -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DBUILD_TESTING=OFF -DMANDELBROT_BENCHMARKS=OFF >/dev/null
cmake --build $root/build-host --target mandelbrot-icon mandelbrot-draw --parallel "$jobs" >/dev/null

step "Highway's and fast_float's headers and GoogleTest for Windows"
mkdir -p "$deps/include" "$deps/lib/cmake/hwy" "$deps/lib/cmake/FastFloat"
cp -a /usr/include/hwy /usr/include/fast_float "$deps/include/"
cp "$project/cmake/windows/hwy-config.cmake" /usr/lib/x86_64-linux-gnu/cmake/hwy/hwy-config-version.cmake \
    "$deps/lib/cmake/hwy/"
cp "$project/cmake/windows/FastFloatConfig.cmake" "$deps/lib/cmake/FastFloat/"
cmake -S /usr/src/googletest -B $root/build-gtest -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=OFF >/dev/null
cmake --build $root/build-gtest --parallel "$jobs" >/dev/null
cmake --install $root/build-gtest >/dev/null

step "The program for Windows"
build=$root/build-windows
# Debian's Qt from 6.8 on leaves the linking of plugins to each program; a
# static Qt for Windows must link its platform plugin and its style into it.
cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_SKIP_AUTO_PLUGIN_INCLUSION=OFF \
    -DHWY_DIR="$deps/lib/cmake/hwy" -DFastFloat_DIR="$deps/lib/cmake/FastFloat" -DGTest_DIR="$deps/lib/cmake/GTest" \
    -DMANDELBROT_BENCHMARKS=OFF -DMANDELBROT_ICON_TOOL=$root/build-host/app/mandelbrot-icon \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$project/tests/windows/wine-run.sh;$root/wine" \
    -DMANDELBROT_WINDOWS_PACKAGES="$out" -DMANDELBROT_HOST_DRIVER=$root/build-host/cli/mandelbrot-draw >"$build.log" 2>&1 ||
    { cat "$build.log" >&2; exit 1; }
cmake --build "$build" --parallel "$jobs" >>"$build.log" 2>&1 || { grep -A 30 FAILED "$build.log" | head -n 80 >&2; exit 1; }

step "The zip and the installer"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
stage=$root/stage/mandelbrot-$version
rm -rf "$root/stage" && mkdir -p "$stage/licences/Qt" "$stage/licences/Qt's libraries"
for program in mandelbrot mandelbrot-draw; do
    x86_64-w64-mingw32-strip -o "$stage/$program.exe" "$build/$(dirname "$(find "$build" -name "$program.exe" -printf '%P\n' | head -n 1)")/$program.exe"
    [ ${#sign[@]} -eq 0 ] || "${sign[@]}" "$stage/$program.exe"
done
cp "$project/LICENSE" "$stage/LICENSE.txt"
cp "$qt/licences/Qt-SOURCE.txt" "$stage/licences/Qt/SOURCE.txt"
cp "$qt/licences/source/LICENSES/LGPL-3.0-only.txt" "$stage/licences/Qt/LGPL-3.0-only.txt"
cp "$qt/licences/source/LICENSES/GPL-3.0-only.txt" "$stage/licences/Qt/GPL-3.0-only.txt"
cp -r "$qt/licences/patches" "$stage/licences/Qt/patches"
perl "$project/scripts/windows/licences.pl" "$qt/licences/source" "$stage/licences/Qt's libraries"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licences/GCC run-time (libstdc++, libgcc).txt"
cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licences/MinGW-w64 run-time and winpthreads.txt"
cp /usr/share/doc/libhwy-dev/copyright "$stage/licences/Highway.txt"
cp /usr/share/doc/libfast-float-dev/copyright "$stage/licences/fast_float.txt"
mkdir -p "$out"
date_stage "$stage"
zip_stage "$out/mandelbrot-windows-x86_64.zip" "$stage"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSTAGE="$stage" -DICON="$build/app/mandelbrot.ico" -DOUTFILE="$out/mandelbrot-setup-x86_64.exe" \
    ${sign[@]:+"-DSIGN=${sign[*]}"} "$project/data/windows/installer.nsi"
