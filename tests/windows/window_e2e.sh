#!/usr/bin/env bash
# The window under Wine with real clicks and keys: its place and size, the
# picture before and after a draw against the Linux driver's pixel for
# pixel (and the Windows driver's too), and the error box.
# Usage: window_e2e.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS
set -euo pipefail
source "$(dirname "$0")/wine-test-lib.sh"

"$native_driver" -1 0 -1 1 -o expected.png
wine "$driver" -1 0 -1 1 -o windows.png
check "the Windows driver's picture has the Linux driver's pixels" same_pixels windows.png expected.png
if cmp -s windows.png expected.png; then echo "  the PNG is the Linux driver's byte for byte"; fi

wine_app_start "$program"
check "the window's frame at $frame_x,$frame_y, ${WIDTH}x$HEIGHT, as stored" \
    test "$frame_x $frame_y $WIDTH $HEIGHT" = "$(form_rect TForm1)"
shot start.png
check "the picture is plain before the first draw" plain start.png "$(on_screen Image1)"
click_on Button1
sleep 1
shot drawn.png
crop drawn.png "$(on_screen Image1)" drawn-picture.png
check "after a draw the picture is the Linux driver's" same_pixels drawn-picture.png expected.png
crop drawn.png "$whole" "$shots/window-windows.png"

type_into Edit2 abc
click_on Button1
sleep 1
check "the error box names the entry" test "$(error_box_says "$PWD/box.png")" = "'abc' is not a valid floating point value."
cp box.png "$shots/error-box-windows.png"
shot after-box.png
crop after-box.png "$(on_screen Image1)" after-box-picture.png
check "after the error box the picture is as it was" same_pixels after-box-picture.png expected.png
wine_app_close
finish "the window under Wine"
