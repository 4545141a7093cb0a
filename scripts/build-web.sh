#!/usr/bin/env bash
# Builds the program for the web in a Debian 13 tree of its own: a static Qt
# for WebAssembly from Debian's qt6-base source with Debian's emscripten
# (once; kept between runs), then the window, and leaves in build-web/ a
# static site (index.html, the program's .js and .wasm, Qt's loader, each
# also precompressed) and the same as mandelbrot-web.zip.
# With --test it then tests the page in Debian's Chromium, Firefox ESR and
# WebKitGTK and has Lighthouse audit it in Chromium; with --bench it times a
# draw in the page against the plain loop.
# Usage: scripts/build-web.sh [--test] [--bench]
set -euo pipefail
cd "$(dirname "$0")/.."
run_tests=no run_bench=no
for option in "$@"; do
    case "$option" in
        --test) run_tests=yes ;;
        --bench) run_bench=yes ;;
        *) echo "usage: scripts/build-web.sh [--test] [--bench]" >&2; exit 2 ;;
    esac
done
source scripts/lib/cross-tree.sh
out=$project/build-web
qt_prefix=/opt/qt-web
emsdk=/opt/emsdk

# Emscripten for building; Chromium, Firefox ESR, WebKitGTK's WebDriver (with
# its MiniBrowser, on a virtual display, in the locales its page's language
# comes from) and Node.js (npm through its corepack) for testing; brotli
# for handing out.
cross_tree "Web build tree (Debian 13 with emscripten and three browsers)" trixie trixie-web \
    "emscripten python3 chromium firefox-esr webkit2gtk-driver xvfb xauth nodejs node-corepack fonts-dejavu-core brotli locales" \
    "localedef -i ru_RU -c -f UTF-8 ru_RU.UTF-8 && localedef -i en_US -c -f UTF-8 en_US.UTF-8"
# Qt's build looks for emscripten in an emsdk's layout.
tree_run /root/project/scripts/web/make-emsdk.sh "$emsdk"

tree_step "Qt for WebAssembly" qt_use WebAssembly web "$qt_prefix" "emscripten clang-19 lld-19 binaryen qt6-base-dev" \
    scripts/web/build-qt.sh scripts/web/make-emsdk.sh scripts/lib/qt-build.sh scripts/web/qt-patches/*.patch -- \
    /root/project/scripts/web/build-qt.sh "$emsdk" "$qt_prefix" "$jobs"

tree_step "Building the program for the web and the site" \
    tree_run /root/project/scripts/web/build-project.sh /root/project "$emsdk" "$qt_prefix" /root/out "$jobs"
cross_collect "$out" site/. mandelbrot-web.zip bench

if [ "$run_tests" = yes ] || [ "$run_bench" = yes ]; then
    # npm reaches its registry through whatever certificates this machine trusts.
    mkdir -p "$tree_root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$tree_root/usr/local/share/ca-certificates/" 2>/dev/null || true
    tree_run update-ca-certificates >/dev/null 2>&1
fi
if [ "$run_tests" = yes ]; then
    tree_step "Tests of the page in Chromium, Firefox ESR and WebKitGTK" \
        tree_run /root/project/scripts/web/test-page.sh /root/project /root/out /root/out/screenshots
    mkdir -p "$out/screenshots"
    cp -r "$tree_root/root/out/screenshots/." "$out/screenshots/" 2>/dev/null || true
fi
if [ "$run_bench" = yes ]; then
    tree_step "Benchmark of a draw in the page" tree_run /root/project/scripts/web/bench-page.sh /root/project /root/out
fi
echo "Web build$([ "$run_tests" = yes ] && echo " and its tests in Chromium, Firefox ESR and WebKitGTK") held: $out ($((SECONDS - started)) s)"
