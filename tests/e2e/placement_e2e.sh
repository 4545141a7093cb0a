#!/usr/bin/env bash
# Starts the real program on a virtual 1280 x 1024 X screen at Qt's scale
# factors 1, 2 and 3, and checks where the window opens: at its stored place
# where it fits the screen, moved just enough where it would stick out, at
# the corner where it is larger than the screen.
# Usage: placement_e2e.sh MANDELBROT OUTPUT-DIR
set -euo pipefail
program=$1 out=$2
mkdir -p "$out"
virtual_screen=1280x1024
source "$(dirname "$0")/virtual_display.sh"
export LC_ALL=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }

#     scale  x,y,width,height on the screen
cases=("1     192,114,500,391"
       "2     280,228,1000,782"
       "3     0,0,1500,1173")
for case in "${cases[@]}"; do
    read -r scale expected <<<"$case"
    QT_SCALE_FACTOR=$scale "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Фрактал Мадельброта$' | head -n 1)
    [ -n "$window" ] || fail "at scale $scale the window did not appear"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    [ "$X,$Y,$WIDTH,$HEIGHT" = "$expected" ] || fail "at scale $scale the window is at $X,$Y size ${WIDTH}x$HEIGHT, not $expected"
    import -window root "$out/window-at-scale-$scale.png"
    echo "ok   at scale $scale the window is at $X,$Y size ${WIDTH}x$HEIGHT"
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=
done
echo "window placement: ${#cases[@]} passed, 0 failed"
