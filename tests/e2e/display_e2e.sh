#!/usr/bin/env bash
# Starts the real program where no window can be opened, and on a Wayland
# display with no X server (a headless weston): the first must end with the
# program's own message and status 1, never Qt's abort; the second must open
# the window.
# Usage: display_e2e.sh MANDELBROT
set -euo pipefail
program=$1
source "$(dirname "$0")/../lib/test-lib.sh"

# No window: status 1 and the program's message, whatever the reason.
refused() {
    local what=$1; shift
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$program" >"$work/out" 2>"$work/err" </dev/null || status=$?
    if [ "$status" -eq 1 ] && grep -q '^mandelbrot: there is no display to open the window on' "$work/err" &&
        ! grep -q 'Reinstalling' "$work/err" && [ ! -s "$work/out" ]; then
        pass "$what"
    else
        fail "$what (status $status)"; cat "$work/err" >&2
    fi
}
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
refused "no display named"
refused "an X display that cannot be reached" DISPLAY=:4999
refused "a Wayland display that cannot be reached" WAYLAND_DISPLAY=nowhere
refused "no plugin for the platform asked for" DISPLAY=:4999 QT_QPA_PLATFORM=nonesuch

# Wayland alone: the window is made there, with its caption.
weston --backend=headless-backend.so --socket=wayland-test --idle-time=0 >"$work/weston.log" 2>&1 &
weston_pid=$!
at_exit kill "$weston_pid"
wait_until 10 test -S "$XDG_RUNTIME_DIR/wayland-test" || true
status=0
env -u DISPLAY -u QT_QPA_PLATFORM WAYLAND_DISPLAY=wayland-test WAYLAND_DEBUG=client LC_ALL=C.UTF-8 \
    timeout 5 "$program" >"$work/out" 2>"$work/wayland.log" </dev/null || status=$?
# Still running when timeout ended it (124), and it showed its window. The
# protocol log names an object interface@id, or interface#id from libwayland 1.23.
if [ "$status" -eq 124 ] && grep -q "xdg_toplevel[@#][0-9]*\.set_title(\"$form_caption\")" "$work/wayland.log" &&
    grep -q 'wl_surface[@#][0-9]*\.attach' "$work/wayland.log"; then
    pass "the window opens on Wayland without an X server"
else
    fail "the window on Wayland (status $status)"; grep -v '^\[' "$work/wayland.log" >&2 || true
fi
finish "display"
