#!/usr/bin/env bash
# Starts the real program on a virtual X server, draws with a real click,
# checks the picture on screen against the drawing core's, brings up the
# error box with a bad entry, and closes the window as a window manager would.
# Usage: window_e2e.sh MANDELBROT MANDELBROT-DRAW CLOSE-WINDOW OUTPUT-DIR
set -euo pipefail
program=$1 driver=$2 close_window=$3 out=$4
source "$(dirname "$0")/../lib/test-lib.sh"
mkdir -p "$out"
start_display
export LC_ALL=C.UTF-8

app_start "$program"
app_window || die "the window did not appear"
[ "$X $Y $WIDTH $HEIGHT" = "$(form_rect TForm1)" ] || die "the window is at $X,$Y size ${WIDTH}x$HEIGHT"
pass "the window opens at its stored place and size"

# The picture on the screen is the driver's of the same entries.
shows() {
    local differing
    shot "$work/shown.png"
    crop "$work/shown.png" "$(on_screen Image1)" "$work/picture.png"
    "$driver" "$@" -o "$work/expected.png"
    differing=$(same_pixels "$work/picture.png" "$work/expected.png") ||
        die "the screen's picture and the drawing core's of $* differ: $differing"
}
settle() { sleep 0.5; }
error_box_shown() { xdotool search --onlyvisible --name '^mandelbrot$' >/dev/null 2>&1; }

shot "$out/window-at-start.png"
plain "$out/window-at-start.png" "$(on_screen Image1)" ||
    die "the picture area is not plain background before the first draw"
pass "the picture is empty before the first draw"

click_on Button1
settle
shows -1 0 -1 1
pass "a click on Рисовать draws the drawing core's picture"
crop "$work/shown.png" "${WIDTH}x$HEIGHT+$X+$Y" "$out/window-after-draw.png"
cp "$work/expected.png" "$out/default-picture.png"

# A bad entry in Pmax: the error box, the picture untouched.
type_into Edit2 abc
click_on Button1
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^mandelbrot$' | head -n 1)
[ -n "$box" ] || die "no error box"
settle
shot "$out/error-box.png"
# On a busy machine the box may not have the focus yet when the key comes:
# it is given the focus, and the key again, until it closes.
for _ in $(seq 50); do
    error_box_shown || break
    xdotool windowfocus --sync "$box" 2>/dev/null && xdotool key Return
    sleep 0.2
done
error_box_shown && die "the error box did not close"
settle
shows -1 0 -1 1
pass "a refused entry brings up the error box, which closes with Return, the picture untouched"

# Usable again: a new Pmax draws in full.
type_into Edit2 -0.5
click_on Button1
settle
shows -1 -0.5 -1 1
pass "after the error box a new Pmax draws in full"

"$close_window" "$window"
status=0
app_end || status=$?
[ "$status" -eq 0 ] || die "the program ended with status $status"
pass "closing the window ends the program with status 0"
finish "window end to end"
