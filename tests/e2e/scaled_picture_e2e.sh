#!/usr/bin/env bash
# Starts the real program on a virtual X server at whole and fractional
# scales, draws with a real click, and measures the picture in the
# screenshot: every grid point must be the same whole square of screen
# pixels, in the surface's own colours only (tests/e2e/measure_picture.py).
# Usage: scaled_picture_e2e.sh MANDELBROT MANDELBROT-DRAW OUTPUT-DIR
set -euo pipefail
program=$1 driver=$2 out=$3
here=$(dirname "$0")
mkdir -p "$out"
source "$here/virtual_display.sh"
export LC_ALL=C.UTF-8
unset QT_SCALE_FACTOR QT_FONT_DPI QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING
passed=0 failed=0
verdict() {
    if [ "$1" = ok ]; then passed=$((passed + 1)); echo "ok   $2"; else failed=$((failed + 1)); echo "FAIL $2" >&2; fi
}

"$driver" -1 0 -1 1 -o "$work/expected.png"
convert "$work/expected.png" "$work/expected.ppm"

# Each a way a desktop scales the window: a factor, or a font resolution
# (QT_FONT_DPI stands for the X resource Xft.dpi) that Qt scales by.
for setting in QT_SCALE_FACTOR=1 QT_SCALE_FACTOR=1.25 QT_SCALE_FACTOR=1.5 QT_SCALE_FACTOR=1.75 QT_SCALE_FACTOR=2 \
    QT_FONT_DPI=120 QT_FONT_DPI=144; do
    env "$setting" "$program" >"$work/app.log" 2>&1 &
    app_pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Фрактал Мадельброта$' | head -n 1)
    if [ -z "$window" ]; then
        verdict fail "$setting: the window did not appear"; kill "$app_pid"; wait "$app_pid" || true; continue
    fi
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The stored layout is 500 pixels wide; the window is that many times wider.
    at() { awk -v s="$WIDTH" -v v="$1" 'BEGIN { printf "%d", v * s / 500 + 0.5 }'; }
    # The picture control: 250 x 250 from 56, 8 in the stored layout.
    control="$(awk -v s="$WIDTH" 'BEGIN { printf "%dx%d", int(250 * s / 500), int(250 * s / 500) }')+$((X + $(at 56)))+$((Y + $(at 8)))"
    name=${setting//=/-}
    import -window root "$work/start.png"
    background=$(convert "$work/start.png" -crop "$control" +repage -format '%[hex:p{0,0}]' info:)
    xdotool mousemove --sync $((X + $(at 420))) $((Y + $(at 232))) click 1   # "Рисовать"
    for _ in $(seq 50); do
        sleep 0.1
        import -window root "$work/drawn.png"
        [ "$(convert "$work/drawn.png" -crop "$control" +repage -format '%k' info:)" != 1 ] && break
    done
    sleep 0.3
    import -window root "$work/drawn.png"
    convert "$work/drawn.png" -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$out/window-$name.png"
    convert "$work/drawn.png" -crop "$control" +repage "$work/control.ppm"
    if measured=$(python3 "$here/measure_picture.py" "$work/control.ppm" "${background:0:6}" "$work/expected.ppm"); then
        verdict ok "$setting (window ${WIDTH}x$HEIGHT): $measured"
    else
        verdict fail "$setting (window ${WIDTH}x$HEIGHT): $measured"
    fi
    kill "$app_pid"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
done
echo "scaled picture: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
