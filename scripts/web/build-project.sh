#!/usr/bin/env bash
# Inside the web build tree: builds the window for WebAssembly against the
# static Qt at QT, and puts in OUT/site the static site (each file also
# precompressed with brotli and gzip) and in OUT mandelbrot-web.zip, with
# the driver built for this machine, which the tests compare with, in
# OUT/native.
# Usage: build-project.sh PROJECT EMSDK QT OUT JOBS
set -euo pipefail
source "$(dirname "$0")/../lib/cross-build.sh"
cross_start "$1" "$5"
export EMSDK=$2
qt=$3 out=$4

cross_host_tools
mkdir -p "$out/native"
cp "$root/build-host/cli/mandelbrot-draw" "$out/native/"
cross_headers /opt/web-deps
# Debian's Qt leaves the linking of plugins to each program; a static Qt
# for the web must link its platform plugin into the program.
build=/root/build-web
cross_program "$build" "$qt" -DQT_SKIP_AUTO_PLUGIN_INCLUSION=OFF \
    -DMANDELBROT_DRIVER=OFF -DBUILD_TESTING=OFF -DMANDELBROT_BENCHMARKS=ON

step "The site"
site=$out/site
rm -rf "$site" && mkdir -p "$site"
cp "$build/app/mandelbrot.js" "$build/app/mandelbrot.wasm" "$build/app/qtloader.js" "$site/"
cp "$build/app/icons/48/org.example.mandelbrot.png" "$site/icon.png"
wasm_bytes=$(stat -c %s "$site/mandelbrot.wasm")
sed "s/@WASM_BYTES@/$wasm_bytes/g" "$project/data/web/index.html" >"$site/index.html"
cross_licences "$site" licences/LICENSE.txt "$project/LICENSE" licences/Qt-SOURCE.txt "$qt/licences/Qt-SOURCE.txt" \
    licences/Qt-LGPL-3.0-only.txt "$qt/licences/LGPL-3.0-only.txt" licences/patches "$qt/licences/patches" \
    licences/emscripten.txt /usr/share/doc/emscripten/copyright
# What a browser downloads, also compressed ahead, for servers that send
# the compressed file in place of the original.
# Side by side, as brotli's best takes most of a minute over the program.
pids=()
for file in mandelbrot.wasm index.html mandelbrot.js qtloader.js; do
    brotli -q 11 -k -f "$site/$file" & pids+=($!)
    gzip -9 -n -k -f "$site/$file" & pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done
cross_zip "$out/mandelbrot-web.zip" "$site"
# The benchmark's page: the Draw command against the plain loop.
mkdir -p "$out/bench"
cp "$build/bench/web_draw_benchmark.js" "$build/bench/web_draw_benchmark.wasm" "$out/bench/"
