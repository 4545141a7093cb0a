#!/usr/bin/env bash
# Builds the program for the web in a Debian 13 tree of its own: a static Qt
# for WebAssembly from Debian's qt6-base source with Debian's emscripten
# (once; kept between runs), then the window, and leaves in build-web/ a
# static site (index.html, the program's .js and .wasm, Qt's loader, each
# also precompressed) and the same as mandelbrot-web.zip.
# With --test it then tests the page in Debian's Chromium, Firefox ESR and
# WebKitGTK; with --bench it times a draw in the page against the plain loop.
# Usage: scripts/build-web.sh [--test] [--bench]
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
run_tests=no run_bench=no
for option in "$@"; do
    case "$option" in
        --test) run_tests=yes ;;
        --bench) run_bench=yes ;;
        *) echo "usage: scripts/build-web.sh [--test] [--bench]" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "scripts/build-web.sh makes a Debian tree, which needs root." >&2; exit 1; }
jobs=${MANDELBROT_JOBS:-$(nproc)}
started=$SECONDS

source scripts/lib/tree.sh
source scripts/lib/qt-kept.sh
out=$project/build-web
qt_prefix=/opt/qt-web
emsdk=/opt/emsdk

# Emscripten and the host's Qt tools (moc, uic, rcc) for building; a native
# compiler, Qt, Highway and fast_float for the driver the picture is compared
# with and the icon; Chromium, Firefox ESR, WebKitGTK's WebDriver (with its
# MiniBrowser, on a virtual display) and Node.js (npm through its corepack)
# for testing; brotli and zip for handing out.
setup="$(cat <<'SETUP'
# What the web build and its tests need, installed once into the tree.
sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/sources.list
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
    emscripten cmake ninja-build python3 dpkg-dev xz-utils ca-certificates git \
    g++ qt6-base-dev qt6-base-dev-tools libhwy-dev libfast-float-dev \
    chromium firefox-esr webkit2gtk-driver xvfb xauth nodejs node-corepack fonts-dejavu-core brotli zip
SETUP
)"
# Named after what is in it, so that a run of another version of this script
# never remakes the tree under this one.
tree_name=trixie-web-$(printf '%s' "$setup" | sha256sum | cut -c1-8)
tree_step "Web build tree (Debian 13 with emscripten, Chromium, Firefox ESR and WebKitGTK)" tree_make "$tree_name" trixie "$setup"
tree_enter "$tree_name"

tree_step "The last commit into the tree" tree_put_project
# Qt's build looks for emscripten in an emsdk's layout.
tree_run /root/project/scripts/web/make-emsdk.sh "$emsdk"

tree_step "Qt for WebAssembly" qt_use WebAssembly web "$qt_prefix" "emscripten clang-19 lld-19 binaryen qt6-base-dev" \
    scripts/web/build-qt.sh scripts/web/make-emsdk.sh scripts/lib/qt-build.sh scripts/web/qt-patches/*.patch -- \
    /root/project/scripts/web/build-qt.sh "$emsdk" "$qt_prefix" "$jobs"

tree_step "Building the program for the web and the site" \
    tree_run /root/project/scripts/web/build-project.sh /root/project "$emsdk" "$qt_prefix" /root/out "$jobs"
rm -rf "$out"
mkdir -p "$out"
cp -a "$tree_root/root/out/site/." "$out/"
cp "$tree_root/root/out/mandelbrot-web.zip" "$out/"
cp -a "$tree_root/root/out/bench" "$out/bench"
ls -l "$out"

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
