#!/usr/bin/env bash
# Inside the web build tree: builds the window for WebAssembly against the
# static Qt at QT, and puts in OUT/site the static site (each file also
# precompressed with brotli and gzip) and in OUT mandelbrot-web.zip, with
# the driver built for this machine, which the tests compare with, in
# OUT/native.
# Usage: build-project.sh PROJECT EMSDK QT OUT JOBS
set -euo pipefail
project=$1 emsdk=$2 qt=$3 out=$4 jobs=$5
deps=/opt/web-deps
step() { echo "-- $*"; }

step "mandelbrot-icon and mandelbrot-draw for this machine"
cmake -S "$project" -B /root/build-native -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DBUILD_TESTING=OFF -DMANDELBROT_BENCHMARKS=OFF >/dev/null
cmake --build /root/build-native --target mandelbrot-icon mandelbrot-draw --parallel "$jobs" >/dev/null
mkdir -p "$out/native"
cp /root/build-native/cli/mandelbrot-draw "$out/native/"

# Highway and fast_float as headers only, found through the same small
# package files the Windows build uses: Debian's own would put this
# machine's C library headers on the WebAssembly build's include path.
step "Highway's and fast_float's headers"
mkdir -p "$deps/include" "$deps/lib/cmake/hwy" "$deps/lib/cmake/FastFloat"
cp -a /usr/include/hwy /usr/include/fast_float "$deps/include/"
cp "$project/cmake/windows/hwy-config.cmake" "$deps/lib/cmake/hwy/"
# Debian's version file also asks for this machine's 64-bit pointers.
hwy_version=$(dpkg-query -W -f '${Version}' libhwy-dev | sed 's/^[0-9]*://; s/[-+~].*//')
cat >"$deps/lib/cmake/hwy/hwy-config-version.cmake" <<VERSION
set(PACKAGE_VERSION "$hwy_version")
if(PACKAGE_FIND_VERSION VERSION_GREATER PACKAGE_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()
VERSION
cp "$project/cmake/windows/FastFloatConfig.cmake" "$deps/lib/cmake/FastFloat/"

step "The program for WebAssembly"
export EMSDK=$emsdk
build=/root/build-web
# Debian's Qt leaves the linking of plugins to each program; a static Qt
# for the web must link its platform plugin into the program.
cmake -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" -DQT_SKIP_AUTO_PLUGIN_INCLUSION=OFF \
    -DHWY_DIR="$deps/lib/cmake/hwy" -DFastFloat_DIR="$deps/lib/cmake/FastFloat" \
    -DMANDELBROT_DRIVER=OFF -DBUILD_TESTING=OFF -DMANDELBROT_BENCHMARKS=ON \
    -DMANDELBROT_ICON_TOOL=/root/build-native/app/mandelbrot-icon >"$build.log" 2>&1 ||
    { cat "$build.log" >&2; exit 1; }
cmake --build "$build" --parallel "$jobs" >>"$build.log" 2>&1 || { grep -A 30 FAILED "$build.log" | head -n 80 >&2; exit 1; }

step "The site"
site=$out/site
rm -rf "$site" && mkdir -p "$site/licences"
cp "$build/app/mandelbrot.js" "$build/app/mandelbrot.wasm" "$build/app/qtloader.js" "$site/"
cp "$build/app/icons/48/org.example.mandelbrot.png" "$site/icon.png"
wasm_bytes=$(stat -c %s "$site/mandelbrot.wasm")
sed "s/@WASM_BYTES@/$wasm_bytes/g" "$project/data/web/index.html" >"$site/index.html"
cp "$project/LICENSE" "$site/licences/LICENSE.txt"
cp "$qt/licences/Qt-SOURCE.txt" "$site/licences/Qt-SOURCE.txt"
cp "$qt/licences/LGPL-3.0-only.txt" "$site/licences/Qt-LGPL-3.0-only.txt"
cp -r "$qt/licences/patches" "$site/licences/patches"
cp /usr/share/doc/libhwy-dev/copyright "$site/licences/Highway.txt"
cp /usr/share/doc/libfast-float-dev/copyright "$site/licences/fast_float.txt"
cp /usr/share/doc/emscripten/copyright "$site/licences/emscripten.txt"
# What a browser downloads, also compressed ahead, for servers that send
# the compressed file in place of the original.
# Side by side, as brotli's best takes most of a minute over the program.
pids=()
for file in mandelbrot.wasm index.html mandelbrot.js qtloader.js; do
    brotli -q 11 -k -f "$site/$file" & pids+=($!)
    gzip -9 -n -k -f "$site/$file" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
# Dated as the last commit, so that the zip is the same from the same commit.
stamp=$(git -C "$project" log -1 --format=%ct)
find "$site" -exec touch -h -d "@$stamp" {} +
rm -f "$out/mandelbrot-web.zip"
(cd "$site" && find . -type f | LC_ALL=C sort | zip -q -X -@ "$out/mandelbrot-web.zip")
# The benchmark's page: the Draw command against the plain loop.
mkdir -p "$out/bench"
cp "$build/bench/web_draw_benchmark.js" "$build/bench/web_draw_benchmark.wasm" "$out/bench/"
