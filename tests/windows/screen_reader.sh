#!/usr/bin/env bash
# What a screen reader on Windows is told, read through UI Automation by
# screen-reader-client.exe (tests/windows/ScreenReaderClient.cpp), which
# presses keys and clicks as a user does: the controls' names, the focus at
# start and under Tab, the announcement of a draw, the error box as an
# alert. Wine takes the program's notifications and alerts without passing
# them on, so the client also reads them from the program's Wine log of its
# UI Automation calls. Each of the client's checks counts here.
# Usage: screen_reader.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS CLIENT
set -euo pipefail
source "$(dirname "$0")/wine-test-lib.sh"
[ $# -eq 1 ] || die "usage: $0 PACKAGES PROBE HOST-DRIVER SCREENSHOTS CLIENT"
client=$1

app_start env WINEDEBUG=+uiautomation wine "$program"
wine_app_window
status=0
wine "$client" "$(winepath -w "$work/app.log" | tr -d '\r')" 2>client-errors.txt | tr -d '\r' >client.txt ||
    status=$?
while IFS= read -r line; do
    case $line in
    "ok   "*) pass "${line#ok   }" ;;
    "FAIL "*) fail "${line#FAIL }" ;;
    "  "*) echo "$line" ;;
    esac
done <client.txt
[ "$status" -eq 0 ] || fail "the client ended with status $status: $(tail -n 5 client-errors.txt)"
wine_app_close
finish "a screen reader's view through UI Automation"
