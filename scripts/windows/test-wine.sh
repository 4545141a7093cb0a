#!/usr/bin/env bash
# Inside the Windows build tree: tests the Windows build under Wine on a
# virtual X display, in a Wine desktop of the screen's size (so that Wine
# draws the windows' frames itself, as Windows does). The drawing core's
# tests on every instruction set, the window's Qt Test cases, the window
# end to end with real clicks and keys (also under Russian regional
# settings), the driver, and the installer.
# Usage: test-wine.sh PROJECT OUT SHOTS
set -euo pipefail
shopt -s inherit_errexit
project=$1 out=$2 shots=$3
source "$project/scripts/lib/display.sh"
native_driver=/root/build-host/cli/mandelbrot-draw
work=$(mktemp -d)
mkdir -p "$shots"
cd "$work"

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEARCH=win64 LANG=C.UTF-8
# No Mono or Gecko to offer, and no Linux menu entries for Windows shortcuts.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

small=""
stop() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
    display_stop
    [ -n "$small" ] && umount "$small" 2>/dev/null || true
    cd / && rm -rf "$work"
}
trap stop EXIT

display_start 1024x768

wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f >/dev/null 2>&1
wineserver -w
# Debian's Wine 8 looks for its own fonts (Marlett, which draws the caption
# buttons, Tahoma, MS Sans Serif) in a folder where they are not; it also
# loads the fonts in Windows' Fonts folder, where Windows keeps them.
cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/"

unzip -q "$out/mandelbrot-windows-x86_64.zip" -d "$work/zip"
bin=$(echo "$work"/zip/mandelbrot-*)
program=$bin/mandelbrot.exe
driver=$bin/mandelbrot-draw.exe
probe=$out/tests/window-probe.exe
title='Фрактал Мадельброта'

passed=0
failed=()
# Runs one group of checks in a folder of its own; its first failed check ends
# the group, and nothing of its programs stays for the next.
check() {
    local name=$1 start=$SECONDS status=0
    shift
    set +e
    (
        set -e
        cd "$(mktemp -d -p "$work")"
        "$@"
    ) >"$work/check.log" 2>&1
    status=$?
    set -e
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    if [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
        echo "ok   $name ($((SECONDS - start)) s)"
        grep '^  ' "$work/check.log" || true
    else
        failed+=("$name")
        echo "FAIL $name ($((SECONDS - start)) s)"
        sed 's/^/     /' "$work/check.log" | tail -n 40
    fi
}
# Said in the summary of a group that holds.
note() { echo "  $*"; }
fail() { echo "$*" >&2; return 1; }
# Windows' own words for an error code, as the driver shows them.
reason() { wine "$probe" reason "$1" | tr -d '\r\n' | sed 's/ *$//'; }
same_pixels() {
    local differing
    differing=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    [ "$differing" = "0" ] || fail "$3: $differing pixels differ from the Linux driver's picture"
}

core_tests() {
    wine "$out/tests/fractal_tests.exe" >"$work/core.log" 2>&1 || { tail -n 60 "$work/core.log"; return 1; }
    grep -q 'OnEveryTarget' "$work/core.log"
    note "$(grep -E '^\[  PASSED ' "$work/core.log" | tr -d '\r')"
    grep -E -A 1 ': Skipped' "$work/core.log" | grep -v ': Skipped' | tr -d '\r' | while read -r line; do note "skipped: $line"; done
}

form_tests() {
    # Qt Test writes its log to a file of its choosing (a console it would not have).
    local status=0
    wine "$out/tests/form_tests.exe" -o form.txt,txt >/dev/null 2>&1 || status=$?
    tr -d '\r' <form.txt >"$work/form.log"
    if [ "$status" -ne 0 ]; then
        grep -E -A 2 '^FAIL' "$work/form.log" | head -n 60
        tail -n 3 "$work/form.log"
        return 1
    fi
    note "$(grep -E '^Totals' "$work/form.log")"
}

# --- the driver -----------------------------------------------------------
driver_files() {
    "$native_driver" -1 0 -1 1 -o linux.png
    # A name in three scripts, written where Windows keeps such names whole.
    local name='Фрактал ü 曼德博.png'
    wine "$driver" -1 0 -1 1 -o "$name"
    [ -f "$name" ] || fail "no file '$name'; the folder has: $(ls)"
    same_pixels "$name" linux.png "the driver's picture"
    if cmp -s "$name" linux.png; then note "the PNG is the Linux driver's byte for byte"
    else note "the PNG's bytes differ from the Linux driver's, its pixels do not"; fi
    # Standard output is binary: the same bytes as the file, no line end added.
    wine "$driver" -1 0 -1 1 -o - >stdout.png
    cmp stdout.png "$name"
    # A device is written in place, never replaced.
    wine "$driver" -1 0 -1 1 -o NUL
    [ ! -e NUL ] && [ -z "$(ls -A | grep -iv -e '\.png$')" ] || fail "writing NUL left: $(ls -A)"
    # Entries come whole in any script, and the refusal names them.
    local status=0
    wine "$driver" 'абв' 0 -1 1 2>refused.txt || status=$?
    [ "$status" -eq 1 ] || fail "a refused entry ended with status $status"
    [ "$(tr -d '\r' <refused.txt)" = "'абв' is not a valid floating point value." ] || fail "refusal: $(cat refused.txt)"
}

driver_failures() {
    # No such folder: Windows' reason, status 1, nothing written.
    local status=0
    wine "$driver" -1 0 -1 1 -o 'no such folder\x.png' 2>missing.txt || status=$?
    [ "$status" -eq 1 ] || fail "writing into a missing folder ended with status $status"
    [ "$(tr -d '\r' <missing.txt)" = "mandelbrot-draw: cannot write no such folder\\x.png: $(reason 3)" ] ||
        fail "missing folder: $(cat missing.txt), Windows says '$(reason 3)'"
    # A disk that fills while the picture is written: the old file stays whole
    # and nothing is left beside it.
    small=$work/small
    mkdir -p "$small"
    mount -t tmpfs -o size=64k tmpfs "$small"
    head -c 4000 /dev/urandom >"$small/picture.png"
    cp "$small/picture.png" old.png
    head -c 100000 /dev/zero >"$small/filler" 2>/dev/null || true
    status=0
    wine "$driver" -1 0 -1 1 -o "$small/picture.png" 2>full.txt || status=$?
    [ "$status" -eq 1 ] || fail "writing to a full disk ended with status $status"
    cmp old.png "$small/picture.png" || fail "the old file changed"
    [ "$(ls -A "$small")" = "$(printf 'filler\npicture.png')" ] || fail "left beside it: $(ls -A "$small")"
    [ "$(tr -d '\r' <full.txt)" = "mandelbrot-draw: cannot write $small/picture.png: $(reason 112)" ] ||
        fail "full disk: $(cat full.txt), Windows says '$(reason 112)'"
    note "$(tr -d '\r' <full.txt)"
    umount "$small"
    small=""
}

# --- the driver's target: replaced, written in place, or refused ---------
inode() { stat -c %i "$1"; }

driver_in_place() {
    "$native_driver" -1 0 -1 1 -o linux.png
    # A file with a second name, made on the Unix side: both names show the
    # new picture, and it is still the same file.
    printf 'old picture' >a.png
    ln a.png b.png
    local before
    before=$(inode a.png)
    wine "$driver" -1 0 -1 1 -o a.png
    [ "$(inode a.png)" = "$before" ] && [ "$(inode b.png)" = "$before" ] || fail "the hard-linked file was replaced"
    cmp a.png b.png || fail "the second name does not show the new picture"
    same_pixels a.png linux.png "the hard-linked file"
    # A writable file in a folder that takes no new files (immutable, which
    # holds for root too): written in place, nothing beside it.
    local folder=$PWD/folder
    mkdir "$folder"
    mount -t tmpfs tmpfs "$folder"
    # shellcheck disable=SC2064 # the folder as it is now
    trap "chattr -i '$folder' 2>/dev/null; umount '$folder'" EXIT
    printf 'old picture' >"$folder/k.png"
    chattr +i "$folder"
    ! touch "$folder/new" 2>/dev/null || fail "the folder takes new files"
    before=$(inode "$folder/k.png")
    wine "$driver" -1 0 -1 1 -o "$folder/k.png" || fail "the file in the read-only folder was not written"
    [ "$(inode "$folder/k.png")" = "$before" ] || fail "the file in the read-only folder was replaced"
    [ "$(ls -A "$folder")" = k.png ] || fail "left beside it: $(ls -A "$folder")"
    same_pixels "$folder/k.png" linux.png "the file in the read-only folder"
    # A new file there is refused, with Windows' reason.
    local status=0
    wine "$driver" -1 0 -1 1 -o "$folder/new.png" 2>refused.txt || status=$?
    [ "$status" -eq 1 ] && [ "$(ls -A "$folder")" = k.png ] || fail "a new file in the read-only folder: status $status"
    [ "$(tr -d '\r' <refused.txt)" = "mandelbrot-draw: cannot write $folder/new.png: $(reason 5)" ] ||
        fail "refusal: $(cat refused.txt), Windows says '$(reason 5)'"
    note "$(tr -d '\r' <refused.txt)"
}

driver_long_path() {
    "$native_driver" -1 0 -1 1 -o linux.png
    # Three folders of 95 characters and the name: 299 characters as given.
    local part name
    part=$(printf 'd%.0s' $(seq 95))
    name="$part/$part/$part/picture.png"
    mkdir -p "$part/$part/$part"
    note "a name of ${#name} characters, $((${#PWD} + 1 + ${#name})) in full"
    for round in new old; do
        wine "$driver" -1 0 -1 1 -o "$name" || fail "the $round file was not written"
        same_pixels "$name" linux.png "the $round file at the long path"
        [ "$(ls -A "$part/$part/$part")" = picture.png ] || fail "left beside it: $(ls -A "$part/$part/$part")"
    done
    # Written through the Windows form of the name too.
    wine "$driver" -1 0 -1 1 -o "${name//\//\\}"
    same_pixels "$name" linux.png "the file at the long path, in Windows' form"
}

# The driver under Wine, stopped (by the same library as the Linux tests')
# at its first write or flush of a file here, then sent SIGINT, which Wine
# hands to the program as Ctrl-C on a thread of its own, and let go on a
# second later: a new file, a file with one name (both replaced by rename),
# and one with two (written in place). Ctrl-C ends a program that does not
# hold it there and then, with status 0 under Wine; held, it ends the
# program once the file is whole, with STATUS_CONTROL_C_EXIT.
driver_ctrl_c() {
    others() { ls -A | grep -v -x -e t.png -e u.png -e old.png -e picture.png || true; }
    g++ -std=c++20 -shared -fPIC -o "$work/stop-at-write.so" "$project/tests/cli/StopAtWrite.cpp" -ldl
    wine "$driver" -1 0 -1 1 -o picture.png
    printf 'old picture' >old.png
    local target stop_at pid status beside
    for target in new file linked; do
        for stop_at in write fsync; do
            rm -f t.png u.png
            [ "$target" = new ] || cp old.png t.png
            [ "$target" != linked ] || ln t.png u.png
            env --default-signal=INT LD_PRELOAD="$work/stop-at-write.so" STOP_AT=$stop_at STOP_IN="$PWD/" STOP_PAUSE=1 \
                wine "$driver" -1 0 -1 1 -o t.png &
            pid=$!
            for _ in $(seq 300); do
                grep -q '^State:[[:space:]]*T' "/proc/$pid/status" 2>/dev/null && break
                sleep 0.1
            done
            grep -q '^State:[[:space:]]*T' "/proc/$pid/status" || fail "$target, $stop_at: never stopped"
            # Stopped inside the replacement (a file beside the target), or
            # in the file itself.
            beside=$([ "$target" = linked ] && echo 0 || echo 1)
            [ "$(others | wc -l)" -eq "$beside" ] || fail "$target, $stop_at: stopped with $(ls -A)"
            kill -INT "$pid"
            kill -CONT "$pid"
            status=0
            wait "$pid" || status=$?
            [ -z "$(others)" ] || fail "$target, $stop_at: left beside the target: $(others)"
            if [ "$target" = new ]; then
                [ ! -e t.png ] || cmp -s t.png picture.png || fail "$target, $stop_at: a new file half-written"
            else
                cmp -s t.png old.png || cmp -s t.png picture.png ||
                    fail "$target, $stop_at: neither the old file nor the new one"
            fi
            [ "$target" != linked ] || cmp -s t.png u.png || fail "$target, $stop_at: the names differ"
            [ "$status" -eq $((0xC000013A & 0xFF)) ] || fail "$target, $stop_at: ended with status $status"
        done
    done
    note "Ctrl-C while stopped in each write and flush: nothing beside the target, and status $status once it was whole"
}

# --- the window -----------------------------------------------------------
start_program() {
    wine "$1" >"$work/app.log" 2>&1 &
    app_pid=$!
    read -r X Y WIDTH HEIGHT CX CY WX WY WW WH < <(wine "$probe" rect "$title" | tr -d '\r') || fail "the window did not appear"
    sleep 1
}
shot() { import -window root "$1"; }
picture_of() { convert "$1" -crop "250x250+$((CX + 56))+$((CY + 8))" +repage "$2"; }
click_at() { xdotool mousemove --sync $((CX + $1)) $((CY + $2)) click 1; sleep 0.3; }
type_into() {
    click_at "$1" "$2"
    xdotool key ctrl+a
    xdotool type --delay 30 -- "$3"
}
draw() {
    click_at 420 232   # "Рисовать"
    sleep 1
}
# Reads the error box's text through the clipboard, then closes it with OK.
error_box_says() {
    read -r _ < <(wine "$probe" rect mandelbrot | tr -d '\r') || fail "no error box"
    sleep 0.5
    [ -z "${1:-}" ] || shot "$1"
    xdotool key shift+Tab ctrl+a ctrl+c
    sleep 0.3
    wine "$probe" clipboard | sed 's/\xe2\x81\xa8//g; s/\xe2\x81\xa9//g' >box.txt
    xdotool key Tab Return
    wine "$probe" gone mandelbrot || fail "the error box did not close"
    cat box.txt
}
close_program() {
    wine "$probe" close "$title"
    local status=0
    wait "$app_pid" || status=$?
    app_pid=""
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
}

window_end_to_end() {
    start_program "$program"
    [ "$X $Y $WIDTH $HEIGHT" = "192 114 500 391" ] || fail "the window is at $X,$Y, ${WIDTH}x$HEIGHT"
    note "the window's frame at $X,$Y, ${WIDTH}x$HEIGHT (with Windows 10's invisible borders: $WX,$WY, ${WW}x$WH)"
    shot start.png
    convert start.png -crop "250x250+$((CX + 56))+$((CY + 8))" -format '%k' info: | grep -qx 1 ||
        fail "the picture area is not plain before the first draw"
    draw
    shot drawn.png
    picture_of drawn.png drawn-picture.png
    "$native_driver" -1 0 -1 1 -o expected.png
    same_pixels drawn-picture.png expected.png "after a draw"
    convert drawn.png -crop "${WW}x$WH+$WX+$WY" +repage "$shots/window-windows.png"

    type_into 420 98 abc   # Pmax
    draw
    [ "$(error_box_says "$PWD/box.png")" = "'abc' is not a valid floating point value." ] ||
        fail "the error box says: $(cat box.txt)"
    cp box.png "$shots/error-box-windows.png"
    shot after-box.png
    picture_of after-box.png after-box-picture.png
    same_pixels after-box-picture.png expected.png "after the error box"
    close_program
}

russian_settings() {
    wine reg add 'HKCU\Control Panel\International' /v LocaleName /d ru-RU /f
    wine reg add 'HKCU\Control Panel\International' /v Locale /d 00000419 /f
    wine reg add 'HKCU\Control Panel\International' /v sDecimal /d , /f
    wineserver -w
}

russian_decimal_comma() {
    russian_settings >/dev/null 2>&1
    "$native_driver" -1 -0.5 -1 1 -o expected.png
    wine "$driver" -1 -0,5 -1 1 -o comma.png
    same_pixels comma.png expected.png "the driver's comma"
    local status=0
    wine "$driver" -1 -0.5 -1 1 -o stop.png 2>stop.txt || status=$?
    [ "$status" -eq 1 ] && [ ! -e stop.png ] || fail "the driver took '-0.5' under Russian settings"

    start_program "$program"
    type_into 420 98 -0,5
    draw
    shot comma-window.png
    picture_of comma-window.png comma-picture.png
    same_pixels comma-picture.png expected.png "the window's comma"
    type_into 420 98 -0.5
    draw
    [ "$(error_box_says)" = "'-0.5' is not a valid floating point value." ] || fail "the error box says: $(cat box.txt)"
    close_program
}

# --- the installer --------------------------------------------------------
installer() {
    local installed="$WINEPREFIX/drive_c/Program Files/Mandelbrot"
    local shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/$title.lnk"
    local key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Mandelbrot'
    wine "$out/mandelbrot-setup-x86_64.exe" /S
    wineserver -w
    for file in mandelbrot.exe mandelbrot-draw.exe LICENSE.txt uninstall.exe licences/Qt/LGPL-3.0-only.txt; do
        [ -f "$installed/$file" ] || fail "not installed: $file"
    done
    cmp "$installed/mandelbrot.exe" "$program"
    [ -f "$shortcut" ] || fail "no Start-menu entry"
    [ "$(wine "$probe" shortcut 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\'"$title.lnk" | tr -d '\r')" = \
        'C:\Program Files\Mandelbrot\mandelbrot.exe' ] || fail "the Start-menu entry starts something else"
    wine reg export "$key" uninstall-key.reg /y >/dev/null 2>&1 || fail "no entry under Add or Remove Programs"
    iconv -f UTF-16 -t UTF-8 uninstall-key.reg | tr -d '\r' >uninstall-key.txt
    grep -qx "\"DisplayName\"=\"$title\"" uninstall-key.txt && grep -q '"UninstallString"=.*uninstall.exe' uninstall-key.txt ||
        fail "the uninstall entry: $(cat uninstall-key.txt)"
    start_program 'C:\Program Files\Mandelbrot\mandelbrot.exe'
    close_program
    # The uninstaller runs from a copy of itself, and ends after the one started.
    wine 'C:\Program Files\Mandelbrot\uninstall.exe' /S
    for _ in $(seq 100); do [ -e "$installed" ] || break; sleep 0.2; done
    wineserver -w
    [ ! -e "$installed" ] || fail "left after uninstalling: $(find "$installed")"
    [ ! -e "$shortcut" ] || fail "the Start-menu entry is left"
    ! wine reg query "$key" >/dev/null 2>&1 || fail "the uninstall entry is left"
}

check "drawing core on every instruction set" core_tests
check "window's Qt Test cases" form_tests
check "driver: non-ASCII names, standard output, devices, entries" driver_files
check "driver: failed writes keep the old file, with Windows' reason" driver_failures
check "driver: a hard-linked file and a writable file in a read-only folder written in place" driver_in_place
check "driver: a path of about 300 characters" driver_long_path
check "driver: Ctrl-C during the write leaves nothing beside the target" driver_ctrl_c
check "window end to end" window_end_to_end
check "installer: silent install, Start menu, uninstall entry, start, silent uninstall" installer
check "Russian regional settings: comma taken, full stop refused" russian_decimal_comma

if [ ${#failed[@]} -eq 0 ]; then
    echo "Windows under Wine: $passed passed, 0 failed"
else
    echo "Windows under Wine: $passed passed, ${#failed[@]} failed: ${failed[*]}"
    exit 1
fi
