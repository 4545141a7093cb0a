#!/usr/bin/env bash
# The installer and the uninstaller under Wine, as a Windows user meets them:
#   install    silent install, Start-menu entry, uninstall entry, the
#              installed window starting, silent uninstall leaving nothing
#   languages  English on a German and an English Windows, Russian on a
#              Russian one; DPI-aware
#   upgrade    an upgrade goes where the last install went, with one entry
#              and its size; an install elsewhere takes the last one's place
#   running    while the window or the driver runs from the install: asked,
#              or status 2 and nothing changed
# Usage: installer.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS CHECK
set -euo pipefail
source "$(dirname "$0")/wine-test-lib.sh"
check=${1:?usage: installer.sh PACKAGES PROBE HOST-DRIVER SCREENSHOTS install|languages|upgrade|running}
title=$form_caption
uninstall_keys='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

# Where Wine keeps the folder C:\X\Y.
drive_c() { local folder=${1#C:\\}; echo "$WINEPREFIX/drive_c/${folder//\\//}"; }
# Every entry under Add or Remove Programs, as reg export writes them.
uninstall_entries() {
    wine reg export "$uninstall_keys" entries.reg /y >/dev/null 2>&1
    iconv -f UTF-16 -t UTF-8 entries.reg | tr -d '\r'
}
# The program's entry: each value a line.
our_entry() { uninstall_entries | sed -n '/\\Uninstall\\Mandelbrot\]$/,/^$/p'; }
entries_named_ours() { uninstall_entries | grep -cx "\"DisplayName\"=\"$title\"" || true; }
# What an install leaves: every file with its checksum, and its entry.
installed_state() { (cd "$1" 2>/dev/null && find . -type f -exec sha256sum {} + | sort); our_entry; }
# Runs the installer or uninstaller in the background; wait_for_background
# leaves its status in $background_status.
start_in_background() { "$@" >/dev/null 2>&1 & background_pid=$!; }
wait_for_background() { background_status=0; wait "$background_pid" || background_status=$?; }
# The uninstaller runs from a copy of itself; this waits for that copy.
uninstaller_copy_ended() { ! pgrep -f 'Un_A\.exe' >/dev/null; }
wait_for_uninstaller_copy() { wait_until 30 uninstaller_copy_ended || fail "the uninstaller's copy did not end"; }
gone() { [ ! -e "$1" ]; }
no_key() { ! wine reg query "$1" >/dev/null 2>&1; }

install() {
    local installed="$WINEPREFIX/drive_c/Program Files/Mandelbrot"
    local shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$title.lnk"
    local key="$uninstall_keys\\Mandelbrot" file
    wine "$setup" /S
    wineserver -w
    for file in mandelbrot.exe mandelbrot-draw.exe LICENSE.txt uninstall.exe licences/Qt/LGPL-3.0-only.txt; do
        check "installed: $file" test -f "$installed/$file"
    done
    check "the installed window is the zip's" cmp "$installed/mandelbrot.exe" "$program"
    check "a Start-menu entry" test -f "$shortcut"
    check "the Start-menu entry starts the installed window" test \
        "$(wine "$probe" shortcut 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\'"$title.lnk" | tr -d '\r')" = \
        'C:\Program Files\Mandelbrot\mandelbrot.exe'
    wine reg export "$key" uninstall-key.reg /y >/dev/null 2>&1 || die "no entry under Add or Remove Programs"
    iconv -f UTF-16 -t UTF-8 uninstall-key.reg | tr -d '\r' >uninstall-key.txt
    check "the uninstall entry names the program" grep -qx "\"DisplayName\"=\"$title\"" uninstall-key.txt
    check "the uninstall entry names its uninstaller" grep -q '"UninstallString"=.*uninstall.exe' uninstall-key.txt
    wine_app_start 'C:\Program Files\Mandelbrot\mandelbrot.exe'
    wine_app_close
    # The uninstaller runs from a copy of itself, and ends after the one started.
    wine 'C:\Program Files\Mandelbrot\uninstall.exe' /S
    wait_until 20 gone "$installed" || true
    wineserver -w
    check "nothing left after uninstalling" gone "$installed"
    check "the Start-menu entry is gone" gone "$shortcut"
    check "the uninstall entry is gone" no_key "$key"
}

# Whether the dialog's texts in FILE begin with HEADING and have BUTTON.
says() { [ "$(head -n 1 "$1")" = "$2" ] && grep -qx "$3" "$1"; }

languages() {
    local language heading button cancel
    # Each run speaks the display language of its own environment.
    for language in de_DE en_US ru_RU; do
        heading="$title Setup" button="I Agree" cancel=Cancel
        [ "$language" != ru_RU ] || heading="Установка $title" button=Принимаю cancel=Отмена
        LANG=$language.UTF-8 start_in_background wine "$setup"
        wine "$probe" dialog-texts "$title" | tr -d '\r' | sed 's/ *$//' >"$language.txt" ||
            fail "no installer window under $language"
        check "under $language the installer says '$heading' and '$button'" says "$language.txt" "$heading" "$button"
        wine "$probe" dialog-press "$title" "$cancel"
        wait_for_background
        check "cancelling the installer under $language ends it with a status other than 0" \
            test "$background_status" != 0
    done
    # Wine draws every program at the screen's scale; Windows goes by this.
    wine "$probe" manifest "$setup" | tr -d '\r' >setup.manifest
    check "the installer's manifest declares DPI awareness" grep -q '<dpiAware[^>]*>true</dpiAware>' setup.manifest
}

upgrade() {
    local tools='C:\Tools\Mandelbrot' apps='C:\Apps\Mandelbrot' default="$WINEPREFIX/drive_c/Program Files/Mandelbrot"
    wine "$setup" /S "/D=$tools"
    wineserver -w
    check "installed in $tools" test -f "$(drive_c "$tools")/mandelbrot.exe"
    check "the entry names $tools" eval 'our_entry | grep -qxF "\"InstallLocation\"=\"${tools//\\/\\\\}\""'
    # Settings › Apps shows the size: what was installed, in KiB.
    local estimated installed_kib
    estimated=$(our_entry | sed -n 's/^"EstimatedSize"=dword://p')
    [ -n "$estimated" ] || die "the uninstall entry has no EstimatedSize"
    estimated=$((16#$estimated))
    installed_kib=$(($(du -sb --apparent-size "$(drive_c "$tools")" | cut -f1) / 1024))
    check "EstimatedSize $estimated KiB, the folder $installed_kib KiB (the uninstaller included)" \
        test "$estimated" -gt $((installed_kib * 95 / 100)) -a "$estimated" -le "$installed_kib"

    # The next installer proposes the same folder...
    start_in_background wine "$setup"
    wine "$probe" dialog-press "$title" "I Agree"
    sleep 1
    wine "$probe" dialog-texts "$title" | tr -d '\r' >directory-page.txt
    wine "$probe" dialog-press "$title" Cancel
    wait_for_background
    check "the next installer proposes $tools" grep -qxF -e "$tools" -e "$tools\\" directory-page.txt
    # ...and a silent one installs there, with no copy under Program Files.
    wine "$setup" /S
    wineserver -w
    check "the upgrade left Program Files empty" gone "$default"
    check "one uninstall entry" test "$(entries_named_ours)" = 1

    # An install into another folder takes the last one's place.
    wine "$setup" /S "/D=$apps"
    wineserver -w
    check "installing into $apps removed $tools" \
        eval 'test -f "$(drive_c "$apps")/mandelbrot.exe" && gone "$(drive_c "$tools")"'
    check "one entry, for $apps" eval \
        '[ "$(entries_named_ours)" = 1 ] && our_entry | grep -qxF "\"InstallLocation\"=\"${apps//\\/\\\\}\""'
    wine "$(drive_c "$apps")/uninstall.exe" /S
    wait_until 20 gone "$(drive_c "$apps")" || true
    check "nothing left after uninstalling" eval 'gone "$(drive_c "$apps")" && [ "$(entries_named_ours)" = 0 ]'
}

running() {
    local folder='C:\Mandelbrot' before status installed
    installed=$(drive_c "$folder")
    wine "$setup" /S "/D=$folder"
    wineserver -w
    # The installed window differs from the installer's by bytes at its end,
    # which Windows ignores, so that a kept old file shows.
    printf 'old' >>"$installed/mandelbrot.exe"
    before=$(installed_state "$installed")
    unchanged() { [ "$(installed_state "$installed")" = "$before" ]; }
    wine_app_start "$folder\\mandelbrot.exe"

    status=0; wine "$setup" /S || status=$?
    check "silent install, the window running: status $status, nothing changed" eval '[ "$status" -ne 0 ] && unchanged'
    status=0; wine "$folder\\uninstall.exe" /S "_?=$folder" || status=$?
    check "silent uninstall, the window running: status $status (waited for with _?=), nothing changed" \
        eval '[ "$status" -ne 0 ] && unchanged'
    wine "$folder\\uninstall.exe" /S
    sleep 1
    wait_for_uninstaller_copy
    check "uninstall.exe /S while the window runs changes nothing, the entry kept" unchanged

    # Past the licence, the installer finds the window running.
    installer_asks() {
        start_in_background wine "$setup"
        wine "$probe" dialog-press "$title" "I Agree"
        wine "$probe" dialog-press "$title" Install
        sleep 1
        wine "$probe" dialog-texts "$title" | tr -d '\r' >asked.txt
        check "$1" grep -q 'is running from' asked.txt
    }
    # Asked to close it: Cancel leaves all as it was.
    installer_asks "the installer asks to close the window"
    shot "$shots/installer-program-running.png"
    wine "$probe" dialog-press "$title" Cancel
    wait_for_background
    status=$background_status
    check "Cancel: status $status, nothing changed" eval '[ "$status" -ne 0 ] && unchanged'
    # Retry once it is closed: installed, the old window replaced.
    installer_asks "the installer asks again"
    wine_app_close
    wine "$probe" dialog-press "$title" Retry
    wine "$probe" dialog-press "$title" Close
    wait_for_background
    status=$background_status
    check "Retry after closing it: status $status, the window replaced" \
        eval '[ "$status" = 0 ] && cmp -s "$installed/mandelbrot.exe" "$program"'

    # The driver, drawing, holds its file the same way.
    start_in_background wine "$installed/mandelbrot-draw.exe" --repeat 100000000 -1 0 -1 1
    local driver_pid=$background_pid
    sleep 2
    before=$(installed_state "$installed")
    status=0; wine "$setup" /S || status=$?
    kill "$driver_pid" 2>/dev/null || true
    check "silent install, the driver drawing: status $status, nothing changed" eval '[ "$status" -ne 0 ] && unchanged'
    wine_end_programs

    # An uninstall asks too; Retry once it is closed removes everything.
    wine_app_start "$folder\\mandelbrot.exe"
    start_in_background wine "$folder\\uninstall.exe"
    wine "$probe" dialog-texts "$title" | tr -d '\r' >asked.txt
    check "the uninstaller asks to close the window" grep -q 'is running from' asked.txt
    wine "$probe" dialog-press "$title" Cancel
    sleep 1
    wait_for_uninstaller_copy
    check "Cancel in the uninstaller changes nothing" unchanged
    start_in_background wine "$folder\\uninstall.exe"
    wine "$probe" dialog-texts "$title" | tr -d '\r' >asked.txt
    check "the uninstaller asks again" grep -q 'is running from' asked.txt
    wine_app_close
    wine "$probe" dialog-press "$title" Retry
    wine "$probe" dialog-press "$title" Uninstall
    wine "$probe" dialog-press "$title" Close
    wait_for_uninstaller_copy
    check "Retry after closing it removed all" eval 'gone "$installed" && [ "$(entries_named_ours)" = 0 ]'
}

case $check in
    install | languages | upgrade | running) "$check" ;;
    *) die "no such check: $check" ;;
esac
finish "the installer under Wine: $check"
