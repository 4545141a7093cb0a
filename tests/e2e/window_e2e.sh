#!/usr/bin/env bash
# Starts the real program on a virtual X server, draws with a real click,
# checks the picture on screen against the drawing core's, brings up the
# error box with a bad entry (closed with its key, then with its window
# destroyed), and closes the window as a window manager would.
# Usage: window_e2e.sh MANDELBROT MANDELBROT-DRAW CLOSE-WINDOW OUTPUT-DIR
set -euo pipefail
program=$1 driver=$2 close_window=$3 out=$4
mkdir -p "$out"
source "$(dirname "$0")/virtual_display.sh"
export LC_ALL=C.UTF-8
fail() { echo "FAIL: $*" >&2; exit 1; }

"$program" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Фрактал Мадельброта$' | head -n 1)
[ -n "$window" ] || fail "the window did not appear"

geometry=$(xdotool getwindowgeometry --shell "$window")
eval "$geometry"
[ "$X,$Y,$WIDTH,$HEIGHT" = "192,114,500,391" ] || fail "window at $X,$Y size ${WIDTH}x$HEIGHT"

shot() { import -window root "$1"; }
# The picture control's 250 x 250 pixels on the screen.
picture_of() { convert "$1" -crop "250x250+$((X + 56))+$((Y + 8))" +repage "$2"; }
# compare prints the count of differing pixels, followed from ImageMagick 7.1.2
# on by the same as a fraction in parentheses ("0 (0)").
same_picture() {
    local said count
    said=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    read -r count _ <<<"$said"
    [ "$count" = "0" ] || fail "$3: the drawing core's picture and the screen's differ: $said"
}
click_at() { xdotool mousemove --sync $((X + $1)) $((Y + $2)) click 1; }
settle() { sleep 0.5; }

shot "$out/window-at-start.png"
convert "$out/window-at-start.png" -crop "250x250+$((X + 56))+$((Y + 8))" -format '%k' info: | grep -qx 1 ||
    fail "the picture area is not plain background before the first draw"

click_at 420 232   # "Рисовать"
settle
shot "$work/drawn.png"
picture_of "$work/drawn.png" "$work/drawn-picture.png"
"$driver" -1 0 -1 1 -o "$work/expected.png"
same_picture "$work/drawn-picture.png" "$work/expected.png" "after the first draw"
convert "$work/drawn.png" -crop "500x391+$X+$Y" +repage "$out/window-after-draw.png"
cp "$work/expected.png" "$out/default-picture.png"

# A bad entry in Pmax: the error box, the picture untouched.
click_at 420 98
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 -- 'abc'
click_at 420 232
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^mandelbrot$' | head -n 1)
[ -n "$box" ] || fail "no error box"
settle
shot "$out/error-box.png"
# On a busy machine the box may not have the focus yet when the key comes:
# it is given the focus, and the key again, until it closes.
for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^mandelbrot$' >/dev/null 2>&1 || break
    xdotool windowfocus --sync "$box" 2>/dev/null && xdotool key Return
    sleep 0.2
done
xdotool search --onlyvisible --name '^mandelbrot$' >/dev/null 2>&1 && fail "the error box did not close"
settle
shot "$work/after-box.png"
picture_of "$work/after-box.png" "$work/after-box-picture.png"
same_picture "$work/after-box-picture.png" "$work/expected.png" "after the error box"

# The box's window destroyed by another client, as no window manager does
# it: the box ends as if OK was pressed, and the window takes input again.
click_at 420 98
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 -- 'abc'
click_at 420 232
box=$(timeout 10 xdotool search --sync --onlyvisible --name '^mandelbrot$' | head -n 1)
[ -n "$box" ] || fail "no second error box"
xdotool windowclose "$box"
settle

# Usable again: a new Pmax draws in full.
click_at 420 98
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 -- '-0.5'
click_at 420 232
settle
shot "$work/redrawn.png"
picture_of "$work/redrawn.png" "$work/redrawn-picture.png"
"$driver" -1 -0.5 -1 1 -o "$work/expected2.png"
same_picture "$work/redrawn-picture.png" "$work/expected2.png" "after the second draw"

"$close_window" "$window"
status=0
for _ in $(seq 100); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
wait "$app_pid" || status=$?
app_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "window end to end: 1 passed, 0 failed"
