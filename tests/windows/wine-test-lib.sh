# Sourced by every shell test of the Windows build under Wine, after its
# `set -euo pipefail`: tests/lib/test-lib.sh, then the build's Wine session
# (MANDELBROT_WINE_STATE, with the display the wine fixture started), with
# the programs as handed out unpacked in the work folder, which is the
# current folder. Every Windows program of the session ends with the test.
# A test's arguments: PACKAGES PROBE HOST-DRIVER SCREENSHOTS [ARGUMENT...],
# where PACKAGES holds the zip and the installer; the rest are left in "$@".
#
#   $program $driver     mandelbrot.exe and mandelbrot-draw.exe, unpacked
#   $bin                 the folder that holds them
#   $setup               the installer
#   $probe               window-probe.exe (tests/windows/WindowProbe.cpp)
#   $native_driver       this machine's mandelbrot-draw, to compare with
#   $shots               where screenshots worth keeping go
#   wine_app_start PROGRAM [ARGUMENT...]
#                        app_start under Wine, then wine_app_window
#   wine_app_window [TITLE]
#                        waits for the window and sets what test-lib's
#                        app_window sets ($X $Y: the inside's top-left;
#                        $WIDTH $HEIGHT: the frame the user sees, whose
#                        top-left is $frame_x $frame_y) and $whole, the
#                        window with Windows 10's invisible borders, as
#                        WIDTHxHEIGHT+LEFT+TOP
#   wine_app_close       closes the window as the user does, and fails
#                        unless the program then ends with status 0
#   reason CODE          Windows' own words for an error code
#   error_box_says [SHOT]
#                        the error box's text, read through the clipboard,
#                        then closed with OK

source "$(dirname "${BASH_SOURCE[0]}")/../lib/test-lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/wine-session.sh"

[ -n "${MANDELBROT_WINE_STATE:-}" ] || skip "no Wine session: MANDELBROT_WINE_STATE is not set"
wine_session "$MANDELBROT_WINE_STATE"
[ -n "${DISPLAY:-}" ] || skip "the wine fixture's display is not up"
at_exit wine_end_programs

[ $# -ge 4 ] || die "usage: $0 PACKAGES PROBE HOST-DRIVER SCREENSHOTS [ARGUMENT...]"
packages=$1 probe=$2 native_driver=$3 shots=$4
shift 4
setup=$packages/mandelbrot-setup-x86_64.exe
[ -f "$packages/mandelbrot-windows-x86_64.zip" ] && [ -f "$setup" ] ||
    skip "no zip and installer in $packages (scripts/windows/build-project.sh makes them)"
mkdir -p "$shots"
unzip -q "$packages/mandelbrot-windows-x86_64.zip" -d "$work/zip"
bin=$(echo "$work"/zip/mandelbrot-*)
program=$bin/mandelbrot.exe
driver=$bin/mandelbrot-draw.exe
cd "$work"

wine_app_start() {
    app_start wine "$@"
    wine_app_window
}

wine_app_window() {
    local cx cy wx wy ww wh
    read -r frame_x frame_y WIDTH HEIGHT cx cy wx wy ww wh < <(wine "$probe" rect "${1:-$form_caption}" | tr -d '\r') ||
        die "the window '${1:-$form_caption}' did not appear"
    X=$cx Y=$cy
    whole="${ww}x$wh+$wx+$wy"
    window_scale="$(wine_dpi) 96"
    sleep 1
}

# The screen's resolution that Windows scales by (96 for 100 %).
wine_dpi() {
    local value
    value=$(wine reg query 'HKCU\Control Panel\Desktop' /v LogPixels 2>/dev/null | tr -d '\r' |
        sed -n 's/.*REG_DWORD[[:space:]]*0x\([0-9a-fA-F]*\).*/\1/p')
    echo $((16#${value:-60}))
}

wine_app_close() {
    wine "$probe" close "$form_caption"
    local status=0
    app_end 20 || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

reason() { wine "$probe" reason "$1" | tr -d '\r\n' | sed 's/ *$//'; }

error_box_says() {
    read -r _ < <(wine "$probe" rect mandelbrot | tr -d '\r') || { echo "(no error box)"; return 0; }
    sleep 0.5
    [ -z "${1:-}" ] || shot "$1"
    xdotool key shift+Tab ctrl+a ctrl+c
    sleep 0.3
    wine "$probe" clipboard | sed 's/\xe2\x81\xa8//g; s/\xe2\x81\xa9//g' >box.txt
    xdotool key Tab Return
    wine "$probe" gone mandelbrot || fail "the error box did not close"
    cat box.txt
}
