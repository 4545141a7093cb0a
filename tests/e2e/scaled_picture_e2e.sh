#!/usr/bin/env bash
# Starts the real program on a virtual X server at whole and fractional
# scales, draws with a real click, and measures the picture in the
# screenshot: every grid point must be the same whole square of screen
# pixels, in the surface's own colours only (tests/e2e/measure_picture.py).
# Usage: scaled_picture_e2e.sh MANDELBROT MANDELBROT-DRAW OUTPUT-DIR
set -euo pipefail
program=$1 driver=$2 out=$3
here=$(dirname "$0")
source "$here/../lib/test-lib.sh"
mkdir -p "$out"
start_display
export LC_ALL=C.UTF-8
unset QT_SCALE_FACTOR QT_FONT_DPI QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING

"$driver" -1 0 -1 1 -o "$work/expected.png"
convert "$work/expected.png" "$work/expected.ppm"
drawn() {
    shot "$work/drawn.png"
    ! plain "$work/drawn.png" "$control"
}

# Each a way a desktop scales the window: a factor, or a font resolution
# (QT_FONT_DPI stands for the X resource Xft.dpi) that Qt scales by.
for setting in QT_SCALE_FACTOR=1 QT_SCALE_FACTOR=1.25 QT_SCALE_FACTOR=1.5 QT_SCALE_FACTOR=1.75 QT_SCALE_FACTOR=2 \
    QT_FONT_DPI=120 QT_FONT_DPI=144; do
    app_start env "$setting" "$program"
    if ! app_window; then
        fail "$setting: the window did not appear"; app_stop; continue
    fi
    # The picture control, scaled as the window is.
    control=$(on_screen Image1)
    name=${setting//=/-}
    shot "$work/start.png"
    background=$(convert "$work/start.png" -crop "$control" +repage -format '%[hex:p{0,0}]' info:)
    click_on Button1
    wait_until 5 drawn || true
    sleep 0.3
    shot "$work/drawn.png"
    crop "$work/drawn.png" "${WIDTH}x$HEIGHT+$X+$Y" "$out/window-$name.png"
    crop "$work/drawn.png" "$control" "$work/control.ppm"
    if measured=$(python3 "$here/measure_picture.py" "$work/control.ppm" "${background:0:6}" "$work/expected.ppm"); then
        pass "$setting (window ${WIDTH}x$HEIGHT): $measured"
    else
        fail "$setting (window ${WIDTH}x$HEIGHT): $measured"
    fi
    app_stop
done
finish "scaled picture"
