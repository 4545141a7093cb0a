#!/usr/bin/env bash
# Builds the program for Windows x86-64 in a Debian 13 tree of its own: a
# static Qt from Debian's qt6-base source (once; kept between runs), then the
# window and the driver with MinGW-w64, and leaves in build-windows/ the zip
# mandelbrot-windows-x86_64.zip and the installer mandelbrot-setup-x86_64.exe.
# With --test it then runs ctest in the Windows build, whose tests run under
# Wine on a virtual display, and its result is the script's. With
# --sign it signs both programs, the installer and the uninstaller inside it
# with the certificate and key in a PKCS#12 file, whose password is taken
# from MANDELBROT_SIGN_PASSWORD; --timestamp has a time-stamping server
# countersign each signature. Unsigned by default.
# Usage: scripts/build-windows.sh [--test] [--sign FILE.p12 [--timestamp URL]]
set -euo pipefail
run_tests=no
sign_p12="" timestamp=""
usage() { echo "usage: scripts/build-windows.sh [--test] [--sign FILE.p12 [--timestamp URL]]" >&2; exit 2; }
while [ $# -gt 0 ]; do
    case "$1" in
        --test) run_tests=yes ;;
        --sign) [ $# -ge 2 ] || usage; sign_p12=$(realpath -- "$2"); shift ;;
        --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift ;;
        *) usage ;;
    esac
    shift
done
if [ -n "$sign_p12" ]; then
    [ -r "$sign_p12" ] || { echo "Cannot read $sign_p12." >&2; exit 2; }
    [ -n "${MANDELBROT_SIGN_PASSWORD+set}" ] ||
        { echo "--sign needs the PKCS#12 file's password in MANDELBROT_SIGN_PASSWORD." >&2; exit 2; }
elif [ -n "$timestamp" ]; then
    usage
fi
cd "$(dirname "$0")/.."
source scripts/lib/cross-tree.sh
out=$project/build-windows
qt_prefix=/opt/qt-windows

# The cross compiler for building; Wine, a virtual display and what drives
# and looks at it for testing, with the locales whose display languages the
# installer is tried in; NSIS for handing out, osslsigncode for signing;
# chattr, which Debian 13's minimal tree lacks, for the folder that takes no
# new files.
cross_tree "Windows build tree (Debian 13 with MinGW-w64, Wine and NSIS)" trixie trixie-windows \
    "g++-mingw-w64-x86-64-posix perl googletest wine wine64 fonts-wine xvfb xauth x11-utils xdotool imagemagick \
    nsis unzip procps locales osslsigncode e2fsprogs" "sed -i -E 's/^# *((de_DE|en_US|ru_RU)\.UTF-8 UTF-8)/\1/' /etc/locale.gen
locale-gen >/dev/null"

tree_step "Qt for Windows" qt_use Windows windows "$qt_prefix" "g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev qt6-base-dev" \
    scripts/windows/build-qt.sh scripts/windows/qt-patches/*.patch cmake/windows-x86_64.cmake scripts/lib/qt-build.sh -- \
    /root/project/scripts/windows/build-qt.sh /root/project/cmake/windows-x86_64.cmake "$qt_prefix" "$jobs"

# The key and its password reach the tree as files only it can read, never
# on a command line; the tree's copy goes when the script ends.
signing=()
if [ -n "$sign_p12" ]; then
    install -d -m 700 "$tree_root/root/signing"
    install -m 600 "$sign_p12" "$tree_root/root/signing/key.p12"
    (umask 077 && printf '%s' "$MANDELBROT_SIGN_PASSWORD" >"$tree_root/root/signing/password")
    signing=(/root/signing/key.p12 /root/signing/password ${timestamp:+"$timestamp"})
fi
tree_step "Cross-building the program, the zip and the installer$([ -z "$sign_p12" ] || echo ", signed")" \
    tree_run /root/project/scripts/windows/build-project.sh /root/project "$qt_prefix" /root/out "$jobs" "${signing[@]}"
cross_collect "$out" mandelbrot-windows-x86_64.zip mandelbrot-setup-x86_64.exe

# Every test of the Windows build, through CTest, with Wine as its emulator
# (tests/windows/); what it leaves to look at comes out too.
run_ctest() {
    local status=0
    tree_run bash -c "cd /root/build-windows && ctest --output-on-failure --timeout 300 --parallel $jobs" || status=$?
    rm -rf "$out/screenshots"
    cp -r "$tree_root/root/build-windows/screenshots" "$out/screenshots" 2>/dev/null || true
    cp "$tree_root/root/build-windows/build-again.log" "$out/" 2>/dev/null || true
    return "$status"
}
if [ "$run_tests" = yes ]; then
    tree_step "The tests under Wine, the installer and the build again, through CTest" run_ctest
fi
echo "Windows build$([ "$run_tests" = yes ] && echo " and its tests under Wine") held: $out ($((SECONDS - started)) s)"
