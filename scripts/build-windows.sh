#!/usr/bin/env bash
# Builds the program for Windows x86-64 in a Debian 12 tree of its own: a
# static Qt from Debian's qt6-base source (once; kept between runs), then the
# window and the driver with MinGW-w64, and leaves in build-windows/ the zip
# mandelbrot-windows-x86_64.zip and the installer mandelbrot-setup-x86_64.exe.
# With --test it then runs the tests under Wine on a virtual display.
# Usage: scripts/build-windows.sh [--test]
set -euo pipefail
cd "$(dirname "$0")/.."
project=$PWD
run_tests=no
case "${1:-}" in
    --test) run_tests=yes ;;
    "") ;;
    *) echo "usage: scripts/build-windows.sh [--test]" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "scripts/build-windows.sh makes a Debian tree, which needs root." >&2; exit 1; }
jobs=${MANDELBROT_JOBS:-$(nproc)}
started=$SECONDS

source scripts/lib/tree.sh
qt_cache=${MANDELBROT_QT_CACHE:-/var/cache/mandelbrot-qt-windows}
out=$project/build-windows
qt_prefix=/opt/qt-windows

# The cross compiler, the host's Qt tools (moc, uic, rcc), and Highway's and
# fast_float's headers for building; a native compiler for the icon, drawn on
# the build machine; Wine, a virtual display and what drives and looks at it
# for testing; NSIS and zip for handing out.
setup="$(cat <<'SETUP'
# What the Windows build and its tests need, installed once into the tree.
sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/sources.list
apt-get update -qq
apt-get install -y -qq --no-install-recommends \
    g++-mingw-w64-x86-64-posix cmake ninja-build perl dpkg-dev xz-utils ca-certificates git \
    g++ qt6-base-dev qt6-base-dev-tools libhwy-dev libfast-float-dev googletest \
    wine wine64 fonts-wine xvfb xauth x11-utils xdotool imagemagick nsis zip unzip procps
SETUP
)"
# Named after what is in it, so that a run of another version of this script
# (another branch, CI beside a developer) never remakes the tree under this one.
tree_name=bookworm-windows-$(printf '%s' "$setup" | sha256sum | cut -c1-8)
tree_step "Windows build tree (Debian 12 with MinGW-w64, Wine and NSIS)" tree_make "$tree_name" bookworm "$setup"
tree_enter "$tree_name"

tree_step "The last commit into the tree" tree_put_project

# The Qt build is kept under a name made of the source package's version and
# everything that decides how it is built.
qt_key() {
    local version sum
    version=$(tree_run apt-cache showsrc qt6-base | sed -n 's/^Version: //p' | sort -V | tail -n 1)
    sum=$(cat scripts/windows/build-qt.sh cmake/windows-x86_64.cmake \
        <(tree_run dpkg-query -W g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev qt6-base-dev) | sha256sum | cut -c1-16)
    [ -n "$version" ] && echo "$version-$sum"
}
build_qt() {
    tree_run taskset -c "${MANDELBROT_QT_CPUS:-0-$(($(nproc) - 1))}" /root/project/scripts/windows/build-qt.sh \
        /root/project/cmake/windows-x86_64.cmake "$qt_prefix" "$jobs" || return 1
    rm -rf "$qt_dir.partial" &&
        cp -a "$tree_root$qt_prefix" "$qt_dir.partial" &&
        mv "$qt_dir.partial" "$qt_dir"
}
use_qt() {
    mkdir -p "$qt_cache" || return 1
    (
        flock 8
        if [ -f "$qt_dir/VERSION" ]; then
            echo "Using the Qt kept in $qt_dir"
        else
            tree_step "Building Qt for Windows from Debian's source (once)" build_qt || exit 1
        fi
        mkdir -p "$tree_root$qt_prefix" && cp -a "$qt_dir/." "$tree_root$qt_prefix/"
    ) 8>"$qt_cache/lock"
}
qt_dir=$qt_cache/$(qt_key) || { echo "No qt6-base source package in the tree's apt sources." >&2; exit 1; }
tree_step "Qt for Windows" use_qt

tree_step "Cross-building the program, the zip and the installer" \
    tree_run /root/project/scripts/windows/build-project.sh /root/project "$qt_prefix" /root/out "$jobs"
rm -rf "$out"
mkdir -p "$out"
cp "$tree_root/root/out/mandelbrot-windows-x86_64.zip" "$tree_root/root/out/mandelbrot-setup-x86_64.exe" "$out/"
ls -l "$out"

if [ "$run_tests" = yes ]; then
    tree_step "Tests under Wine on a virtual display" \
        tree_run /root/project/scripts/windows/test-wine.sh /root/project /root/out /root/out/screenshots
    mkdir -p "$out/screenshots"
    cp "$tree_root/root/out/screenshots/"* "$out/screenshots/" 2>/dev/null || true
fi
echo "Windows build$([ "$run_tests" = yes ] && echo " and its tests under Wine") held: $out ($((SECONDS - started)) s)"
