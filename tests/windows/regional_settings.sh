#!/usr/bin/env bash
# Under Russian regional settings the driver and the window take a comma
# as the decimal separator and refuse a full stop.
# Usage: regional_settings.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS
set -euo pipefail
source "$(dirname "$0")/wine-test-lib.sh"

international='HKCU\Control Panel\International'
at_exit wine reg add "$international" /v LocaleName /d en-US /f
at_exit wine reg add "$international" /v Locale /d 00000409 /f
at_exit wine reg add "$international" /v sDecimal /d . /f
{
    wine reg add "$international" /v LocaleName /d ru-RU /f
    wine reg add "$international" /v Locale /d 00000419 /f
    wine reg add "$international" /v sDecimal /d , /f
    wineserver -w
} >/dev/null 2>&1

"$native_driver" -1 -0.5 -1 1 -o expected.png
wine "$driver" -1 -0,5 -1 1 -o comma.png
check "the driver takes -0,5" same_pixels comma.png expected.png
status=0
wine "$driver" -1 -0.5 -1 1 -o stop.png 2>stop.txt || status=$?
check "the driver refuses -0.5 with status 1 and writes nothing" test "$status" -eq 1 -a ! -e stop.png

wine_app_start "$program"
type_into Edit2 -0,5
click_on Button1
sleep 1
shot comma-window.png
crop comma-window.png "$(on_screen Image1)" comma-picture.png
check "the window takes -0,5" same_pixels comma-picture.png expected.png
type_into Edit2 -0.5
click_on Button1
sleep 1
check "the window refuses -0.5" test "$(error_box_says)" = "'-0.5' is not a valid floating point value."
wine_app_close
finish "Russian regional settings under Wine"
