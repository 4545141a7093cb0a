#!/usr/bin/env bash
# At Windows' 125 % and 150 % (120 and 144 dpi) the window is scaled and
# every grid point is the same whole number of screen pixels, in the
# picture's own colours.
# Usage: scaled_picture.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS
set -euo pipefail
source "$(dirname "$0")/wine-test-lib.sh"

screen_scale() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wine_end_programs
}
# Whether SIZE is BASE scaled by DPI / 96, to a pixel or two of rounding.
scaled_by() {
    local size=$1 base=$2 dpi=$3
    [ $((size * 96 - base * dpi)) -le $((2 * 96)) ] && [ $((base * dpi - size * 96)) -le $((2 * 96)) ]
}
at_exit screen_scale 96

"$native_driver" -1 0 -1 1 -o expected.png
read -r _ _ stored_width stored_height < <(form_rect TForm1)
read -r image_x image_y image_size _ < <(form_rect Image1)
for dpi in 120 144; do
    screen_scale "$dpi"
    wine_app_start "$program"
    check "at $dpi dpi the window is ${WIDTH}x$HEIGHT, scaled" \
        eval 'scaled_by "$WIDTH" "$stored_width" "$dpi" && scaled_by "$HEIGHT" "$stored_height" "$dpi"'
    # The image control's place and size in the screen's pixels, a pixel
    # more on each side, and the window's colour around the picture.
    left=$((X + image_x * dpi / 96 - 1)) top=$((Y + image_y * dpi / 96 - 1)) size=$((image_size * dpi / 96 + 3))
    click_on Button1
    sleep 1.5
    shot "drawn-$dpi.png"
    wine_app_close
    crop "drawn-$dpi.png" "${size}x$size+$left+$top" "area-$dpi.png"
    read -r width height < <(convert "area-$dpi.png" -trim -format '%w %h\n' info:)
    check "at $dpi dpi the picture is ${width}x$height screen pixels, 250 x 250 grid-point pixels of one whole size" \
        test "$width" = "$height" -a $((width % 250)) = 0
    convert "area-$dpi.png" -trim +repage "picture-$dpi.png"
    convert expected.png -filter point -resize "${width}x$height" "expected-$dpi.png"
    check "at $dpi dpi only the picture's colours, each grid point $((width / 250)) x $((width / 250)) screen pixels" \
        same_pixels "picture-$dpi.png" "expected-$dpi.png"
done
finish "the picture at 120 and 144 dpi under Wine"
