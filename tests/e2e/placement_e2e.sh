#!/usr/bin/env bash
# Starts the real program on a virtual 1280 x 1024 X screen at Qt's scale
# factors 1, 2 and 3, and checks where the window opens: at its stored place
# where it fits the screen, moved just enough where it would stick out, at
# the corner where it is larger than the screen.
# Usage: placement_e2e.sh MANDELBROT OUTPUT-DIR
set -euo pipefail
program=$1 out=$2
source "$(dirname "$0")/../lib/test-lib.sh"
mkdir -p "$out"
start_display 1280x1024
export LC_ALL=C.UTF-8

read -r stored_x stored_y stored_width stored_height <<<"$(form_rect TForm1)"
# The window is its stored size times the scale; where it opens:
#     scale  x,y on the screen
cases=("1     $stored_x,$stored_y"
       "2     280,228"
       "3     0,0")
for case in "${cases[@]}"; do
    read -r scale place <<<"$case"
    expected="$place,$((stored_width * scale)),$((stored_height * scale))"
    app_start env QT_SCALE_FACTOR="$scale" "$program"
    app_window || die "at scale $scale the window did not appear"
    sleep 0.5
    eval "$(xdotool getwindowgeometry --shell "$window")"
    check "at scale $scale the window is at $X,$Y size ${WIDTH}x$HEIGHT (expected $expected)" \
        [ "$X,$Y,$WIDTH,$HEIGHT" = "$expected" ]
    shot "$out/window-at-scale-$scale.png"
    app_stop
done
finish "window placement"
