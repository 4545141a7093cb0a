#!/usr/bin/env bash
# Inside the Windows build tree: tests the Windows build under Wine on a
# virtual X display, in a Wine desktop of the screen's size (so that Wine
# draws the windows' frames itself, as Windows does). The drawing core's
# tests on every instruction set, the window's Qt Test cases, the window
# end to end with real clicks and keys (also under Russian regional
# settings, and at 120 and 144 dpi), the driver, the installer (its language,
# upgrades, running programs), what the programs carry and read at start, and
# a build signed with a throw-away certificate, made with the Qt at QT.
# Usage: test-wine.sh PROJECT OUT SHOTS [QT]
set -euo pipefail
shopt -s inherit_errexit
project=$1 out=$2 shots=$3 qt=${4:-/opt/qt-windows}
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
    local tests
    # The core's tests, then the vector kernel's against the plain loop on every instruction set.
    for tests in fractal_tests fast_escape_counts_tests; do
        wine "$out/tests/$tests.exe" >"$work/core.log" 2>&1 || { tail -n 60 "$work/core.log"; return 1; }
        note "$tests: $(grep -E '^\[  PASSED ' "$work/core.log" | tr -d '\r')"
        grep -E -A 1 ': Skipped' "$work/core.log" | grep -v ': Skipped' | tr -d '\r' |
            while read -r line; do note "skipped: $line"; done || true
    done
    grep -q 'OnEveryTarget' "$work/core.log" || fail "the kernel's tests ran on no instruction set"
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

# --- what a screen reader is told -----------------------------------------
# The client reads the window through UI Automation and clicks and types as a
# user does; Wine does not pass on the program's notifications and alerts,
# so it also reads them from the program's log of its UI Automation calls.
screen_reader() {
    WINEDEBUG=+uiautomation wine "$program" >/dev/null 2>uia.log &
    app_pid=$!
    wine "$probe" rect "$title" >/dev/null || fail "the window did not appear"
    sleep 1
    local status=0
    wine "$out/tests/screen-reader-client.exe" "$(winepath -w "$PWD/uia.log" | tr -d '\r')" 2>client-errors.txt |
        tr -d '\r' >client.txt || status=$?
    [ "$status" -eq 0 ] || { cat client.txt client-errors.txt; fail "the screen reader's client ended with status $status"; }
    while IFS= read -r line; do note "${line#  }"; done < <(grep -v '^ok ' client.txt)
    close_program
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
    wine "$@" >"$work/app.log" 2>&1 &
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

# --- installing as a Windows user does -----------------------------------
setup=$out/mandelbrot-setup-x86_64.exe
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

installer_languages() {
    local language expected
    # Each run speaks the display language of its own environment.
    for language in de_DE en_US ru_RU; do
        LANG=$language.UTF-8 start_in_background wine "$setup"
        wine "$probe" dialog-texts "$title" | tr -d '\r' | sed 's/ *$//' >"$language.txt" || fail "no installer window under $language"
        case $language in
            ru_RU) expected=$(printf 'Установка %s\nПринимаю' "$title") ;;
            *) expected=$(printf '%s Setup\nI Agree' "$title") ;;
        esac
        [ "$(head -n 1 "$language.txt")" = "${expected%%$'\n'*}" ] && grep -qx "${expected#*$'\n'}" "$language.txt" ||
            fail "under $language the installer says: $(tr '\n' '|' <"$language.txt")"
        wine "$probe" dialog-press "$title" "$([ "$language" = ru_RU ] && echo Отмена || echo Cancel)"
        wait_for_background
        [ "$background_status" != 0 ] || fail "cancelling the installer under $language ended it with status 0"
        note "$language: $(head -n 1 "$language.txt") / $(grep -x -e 'I Agree' -e 'Принимаю' "$language.txt")"
    done
    # Wine draws every program at the screen's scale; Windows goes by this.
    wine "$probe" manifest "$setup" | grep -q '<dpiAware[^>]*>true</dpiAware>' || fail "the installer's manifest declares no DPI awareness"
    note "the installer's manifest: DPI-aware"
}

installer_upgrade_in_custom_folder() {
    local tools='C:\Tools\Mandelbrot' apps='C:\Apps\Mandelbrot' default="$WINEPREFIX/drive_c/Program Files/Mandelbrot"
    wine "$setup" /S "/D=$tools"
    wineserver -w
    [ -f "$(drive_c "$tools")/mandelbrot.exe" ] || fail "nothing installed in $tools"
    our_entry | grep -qxF "\"InstallLocation\"=\"${tools//\\/\\\\}\"" || fail "the entry: $(our_entry)"
    # Settings › Apps shows the size: what was installed, in KiB.
    local estimated installed_kib
    estimated=$(our_entry | sed -n 's/^"EstimatedSize"=dword://p')
    [ -n "$estimated" ] || fail "the uninstall entry has no EstimatedSize"
    estimated=$((16#$estimated))
    installed_kib=$(($(du -sb --apparent-size "$(drive_c "$tools")" | cut -f1) / 1024))
    [ "$estimated" -gt $((installed_kib * 95 / 100)) ] && [ "$estimated" -le "$installed_kib" ] ||
        fail "EstimatedSize $estimated KiB, installed $installed_kib KiB"
    note "EstimatedSize: $estimated KiB (the folder: $installed_kib KiB, the uninstaller included)"

    # The next installer proposes the same folder...
    start_in_background wine "$setup"
    wine "$probe" dialog-press "$title" "I Agree"
    sleep 1
    wine "$probe" dialog-texts "$title" | tr -d '\r' >directory-page.txt
    wine "$probe" dialog-press "$title" Cancel
    wait_for_background
    grep -qxF -e "$tools" -e "$tools\\" directory-page.txt || fail "the directory page proposes: $(tr '\n' '|' <directory-page.txt)"
    # ...and a silent one installs there, with no copy under Program Files.
    wine "$setup" /S
    wineserver -w
    [ ! -e "$default" ] || fail "the upgrade went to Program Files: $(ls "$default")"
    [ "$(entries_named_ours)" = 1 ] || fail "$(entries_named_ours) uninstall entries"
    note "an upgrade after /D=$tools proposes and installs into $tools; Program Files stays empty; 1 entry"

    # An install into another folder takes the last one's place.
    wine "$setup" /S "/D=$apps"
    wineserver -w
    [ -f "$(drive_c "$apps")/mandelbrot.exe" ] && [ ! -e "$(drive_c "$tools")" ] ||
        fail "after installing into $apps: $(find "$WINEPREFIX/drive_c/Tools" 2>/dev/null)"
    [ "$(entries_named_ours)" = 1 ] && our_entry | grep -qxF "\"InstallLocation\"=\"${apps//\\/\\\\}\"" ||
        fail "the entries: $(uninstall_entries | grep -e DisplayName -e InstallLocation)"
    note "installing into $apps removed $tools; 1 entry, for $apps"
    wine "$(drive_c "$apps")/uninstall.exe" /S
    for _ in $(seq 100); do [ -e "$(drive_c "$apps")" ] || break; sleep 0.2; done
    [ ! -e "$(drive_c "$apps")" ] && [ "$(entries_named_ours)" = 0 ] || fail "left after uninstalling: $(our_entry)"
}

# The uninstaller runs from a copy of itself; this waits for that copy.
wait_for_uninstaller_copy() {
    for _ in $(seq 150); do pgrep -f 'Un_A\.exe' >/dev/null || return 0; sleep 0.2; done
    fail "the uninstaller's copy did not end"
}

installer_while_programs_run() {
    local folder='C:\Mandelbrot' before status
    local installed
    installed=$(drive_c "$folder")
    wine "$setup" /S "/D=$folder"
    wineserver -w
    # The installed window differs from the installer's by bytes at its end,
    # which Windows ignores, so that a kept old file shows.
    printf 'old' >>"$installed/mandelbrot.exe"
    before=$(installed_state "$installed")
    start_program "$folder\\mandelbrot.exe"

    status=0; wine "$setup" /S || status=$?
    [ "$status" -ne 0 ] && [ "$(installed_state "$installed")" = "$before" ] ||
        fail "a silent install while the window runs: status $status, $(diff <(echo "$before") <(installed_state "$installed"))"
    note "silent install, the window running: status $status, nothing changed"
    status=0; wine "$folder\\uninstall.exe" /S "_?=$folder" || status=$?
    [ "$status" -ne 0 ] && [ "$(installed_state "$installed")" = "$before" ] ||
        fail "a silent uninstall while the window runs: status $status"
    wine "$folder\\uninstall.exe" /S
    sleep 1
    wait_for_uninstaller_copy
    [ "$(installed_state "$installed")" = "$before" ] || fail "uninstall.exe /S while the window runs changed the install"
    note "silent uninstall, the window running: status $status (waited for with _?=), nothing changed, the entry kept"

    # Asked to close it: Cancel leaves all as it was.
    start_in_background wine "$setup"
    wine "$probe" dialog-press "$title" "I Agree"
    wine "$probe" dialog-press "$title" Install
    sleep 1
    wine "$probe" dialog-texts "$title" | tr -d '\r' >asked.txt
    grep -q 'is running from' asked.txt || fail "the installer asked: $(tr '\n' '|' <asked.txt)"
    shot "$shots/installer-program-running.png"
    wine "$probe" dialog-press "$title" Cancel
    wait_for_background
    status=$background_status
    [ "$status" -ne 0 ] && [ "$(installed_state "$installed")" = "$before" ] || fail "Cancel: status $status, the install changed"
    note "interactive install, the window running: asked ("$(grep -m 1 'is running from' asked.txt)"); Cancel: status $status, nothing changed"
    # Retry once it is closed: installed, the old window replaced.
    start_in_background wine "$setup"
    wine "$probe" dialog-press "$title" "I Agree"
    wine "$probe" dialog-press "$title" Install
    sleep 1
    wine "$probe" dialog-texts "$title" | grep -q 'is running from' || fail "the installer did not ask"
    close_program
    wine "$probe" dialog-press "$title" Retry
    wine "$probe" dialog-press "$title" Close
    wait_for_background
    status=$background_status
    [ "$status" = 0 ] && cmp -s "$installed/mandelbrot.exe" "$program" || fail "Retry: status $status, the window not replaced"
    note "Retry after closing it: status 0, the window replaced"

    # The driver, drawing, holds its file the same way.
    start_in_background wine "$installed/mandelbrot-draw.exe" --repeat 100000000 -1 0 -1 1
    local driver_pid=$background_pid
    sleep 2
    before=$(installed_state "$installed")
    status=0; wine "$setup" /S || status=$?
    kill "$driver_pid" 2>/dev/null || true
    [ "$status" -ne 0 ] && [ "$(installed_state "$installed")" = "$before" ] ||
        fail "a silent install while the driver draws: status $status"
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    note "silent install, the driver drawing: status $status, nothing changed"

    # An uninstall asks too; Retry once it is closed removes everything.
    start_program "$folder\\mandelbrot.exe"
    start_in_background wine "$folder\\uninstall.exe"
    wine "$probe" dialog-texts "$title" | grep -q 'is running from' || fail "the uninstaller did not ask"
    wine "$probe" dialog-press "$title" Cancel
    sleep 1
    wait_for_uninstaller_copy
    [ "$(installed_state "$installed")" = "$before" ] || fail "Cancel in the uninstaller changed the install"
    start_in_background wine "$folder\\uninstall.exe"
    wine "$probe" dialog-texts "$title" | grep -q 'is running from' || fail "the uninstaller did not ask"
    close_program
    wine "$probe" dialog-press "$title" Retry
    wine "$probe" dialog-press "$title" Uninstall
    wine "$probe" dialog-press "$title" Close
    wait_for_uninstaller_copy
    [ ! -e "$installed" ] && [ "$(entries_named_ours)" = 0 ] || fail "left after uninstalling: $(find "$installed") $(our_entry)"
    note "interactive uninstall, the window running: asked; Cancel changed nothing; Retry after closing it removed all"
}

# --- what the programs carry, and what they say on Windows ----------------
program_resources() {
    local exe name font
    for exe in "$program" "$driver"; do
        name=$(basename "$exe")
        wine "$probe" manifest "$exe" | tr -d '\r' >"$name.manifest" || fail "$name has no manifest"
        grep -q '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>' "$name.manifest" &&
            grep -q '<longPathAware [^>]*>true</longPathAware>' "$name.manifest" &&
            grep -q '<dpiAwareness [^>]*>PerMonitorV2</dpiAwareness>' "$name.manifest" ||
            fail "$name's manifest: $(cat "$name.manifest")"
        wine "$probe" version "$exe" | tr -d '\r' >"$name.version"
        grep -qx 'FILEVERSION=1\.[0-9.]*' "$name.version" && grep -qx "OriginalFilename=$name" "$name.version" &&
            grep -qx "ProductName=$title" "$name.version" && grep -qx 'icons=1' "$name.version" ||
            fail "$name's version information: $(tr '\n' '|' <"$name.version")"
        note "$name: manifest (Windows 10/11, long paths, PerMonitorV2), $(grep -e FILEVERSION -e icons "$name.version" | tr '\n' ' ')"
    done
    start_program "$program"
    shot own-style.png
    close_program
    # The style linked in is the one Qt uses on Windows.
    start_program "$program" -style windowsvista
    shot vista-style.png
    close_program
    convert own-style.png -crop "${WW}x$WH+$WX+$WY" +repage own-window.png
    convert vista-style.png -crop "${WW}x$WH+$WX+$WY" +repage vista-window.png
    local differing
    differing=$(compare -metric AE own-window.png vista-window.png null: 2>&1 || true)
    [ "$differing" = 0 ] || fail "$differing pixels differ from the window with -style windowsvista"
    ! grep -i 'awareness' "$work/app.log" || fail "Qt said: $(grep -i awareness "$work/app.log")"
    note "the window: 0 pixels differ from -style windowsvista"
    # What draws the caption buttons' glyphs, and the dialogs' text.
    for font in Marlett Tahoma "MS Sans Serif"; do
        wine "$probe" has-font "$font" || fail "Wine has no $font: its caption buttons show letters"
    done

    wine "$driver" --help | tr -d '\r' >help.txt
    grep -q "regional settings" help.txt && ! grep -E 'LC_ALL|LC_NUMERIC|LANG' help.txt ||
        fail "the help says: $(cat help.txt)"
    local status=0
    wine "$driver" -1 0 2>usage.txt || status=$?
    [ "$status" = 2 ] && ! grep -E 'LC_ALL|LC_NUMERIC|LANG' usage.txt || fail "usage error: $(cat usage.txt)"
    note "the driver's help: $(grep 'regional settings' help.txt)"
}

# --- no files but the program's own and the user's at start ---------------
# Every path Wine's file trace shows the program looking up, as Windows names it.
looked_up() {
    perl -ne '
        next unless /nt_to_unix_file_name\w* L"((?:[^"\\]|\\.)*)"(?: not found in "[^"]*dosdevices\/(\w):")?/;
        my ($path, $drive) = ($1, $2);
        $path =~ s/\\\\/\\/g;
        $path = $drive ? uc($drive) . ":\\" . $path : $path =~ s/^\\\?\?\\//r;
        print "$path\n" unless $seen{lc $path}++;' "$1"
}
# What is neither the program's folder, nor the user's profile, nor Windows'
# own: Wine's too (its data and fonts, which Windows keeps in its own folder,
# its prefix, and the shell's public folders it makes when it loads), and
# the folders above these, which are looked up as the paths are followed.
outside() {
    # Through the environment: awk would read the backslashes of -v values as escapes.
    folder=$1 profile=$2 here=$3 prefix=$(winepath -w "$WINEPREFIX" | tr -d '\r') awk '
        BEGIN { folder = ENVIRON["folder"]; profile = ENVIRON["profile"]; here = ENVIRON["here"]; prefix = ENVIRON["prefix"] }
        function under(path, top) { return tolower(path) == tolower(top) || index(tolower(path), tolower(top) "\\") == 1 }
        function above(path, top) { return index(tolower(top) "\\", tolower(path) (path ~ /\\$/ ? "" : "\\")) == 1 }
        under($0, folder) || under($0, profile) || under($0, "C:\\windows") { next }
        under($0, "Z:\\usr\\share\\wine") || under($0, "Z:\\usr\\share\\fonts") || under($0, prefix) { next }
        under($0, "C:\\users\\Public") { next }
        above($0, folder) || above($0, profile) || above($0, "C:\\windows") || tolower($0) == tolower(here) || tolower($0) == tolower(here "\\") { next }
        $0 ~ /^unix\// { next }
        { print }'
}

files_read_at_start() {
    local folder profile here
    folder=$(winepath -w "$bin" | tr -d '\r')
    profile=$(wine cmd /c echo %USERPROFILE% 2>/dev/null | tr -d '\r')
    here=$(winepath -w "$PWD" | tr -d '\r')
    WINEDEBUG=+file wine "$driver" -1 0 -1 1 -o "$profile\\picture.png" 2>driver-trace.txt
    WINEDEBUG=+file wine "$program" >/dev/null 2>window-trace.txt &
    app_pid=$!
    wine "$probe" rect "$title" >/dev/null || fail "the window did not appear"
    close_program
    local name paths
    for name in driver window; do
        looked_up "$name-trace.txt" >"$name-paths.txt"
        paths=$(outside "$folder" "$profile" "$here" <"$name-paths.txt")
        [ -z "$paths" ] || fail "the $name looks outside its folder and $profile at start: $paths"
        note "the $name: $(wc -l <"$name-paths.txt") paths looked up, none outside its folder, $profile and Windows'; Qt's own: $(grep -i -e qtlogging -e 'qt.*\.conf' "$name-paths.txt" | tr '\n' ' ')"
    done
}

# --- signing, as a distributor with a certificate does --------------------
verified() {
    osslsigncode verify -in "$1" -CAfile signer.pem >verify.txt 2>&1 && grep -qx 'Signature verification: ok' verify.txt ||
        fail "$(basename "$1"): $(grep -v '^\s*$' verify.txt | tail -n 3 | tr '\n' ' ')"
}
signing() {
    # A throw-away certificate for signing code, and its PKCS#12 file.
    openssl req -x509 -newkey rsa:2048 -nodes -keyout signer.key -out signer.pem -days 2 \
        -subj "/CN=Mandelbrot test signer" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
    printf 'a throw-away password' >password
    openssl pkcs12 -export -inkey signer.key -in signer.pem -out signer.p12 -passout file:password
    local start=$SECONDS
    "$project/scripts/windows/build-project.sh" "$project" "$qt" "$PWD/signed" "$(nproc)" "$PWD/signer.p12" "$PWD/password" \
        >build.log 2>&1 || fail "the signed build failed: $(tail -n 20 build.log)"
    note "the signed build took $((SECONDS - start)) s"
    unzip -q signed/mandelbrot-windows-x86_64.zip -d signed/zip
    local exe
    for exe in signed/zip/*/mandelbrot.exe signed/zip/*/mandelbrot-draw.exe signed/mandelbrot-setup-x86_64.exe; do
        verified "$exe"
    done
    # The uninstaller inside the installer, as the installer writes it.
    wine signed/mandelbrot-setup-x86_64.exe /S '/D=C:\Signed'
    wineserver -w
    for exe in uninstall.exe mandelbrot.exe mandelbrot-draw.exe; do
        verified "$WINEPREFIX/drive_c/Signed/$exe"
    done
    note "verified with osslsigncode: mandelbrot.exe, mandelbrot-draw.exe, the installer and the uninstaller it installs, signed by $(openssl x509 -in signer.pem -noout -subject)"
    # The build handed out by default carries no signature.
    for exe in "$program" "$driver" "$out/mandelbrot-setup-x86_64.exe"; do
        ! osslsigncode verify -in "$exe" >verify.txt 2>&1 && grep -q 'No signature found' verify.txt ||
            fail "$(basename "$exe") of the default build is signed"
    done
    note "the default build's programs and installer carry no signature"
}

# --- the picture at Windows' 125 % and 150 % -------------------------------
screen_scale() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
# Whether SIZE is BASE scaled by DPI / 96, to a pixel or two of rounding.
scaled_by() {
    local size=$1 base=$2 dpi=$3
    [ $((size * 96 - base * dpi)) -le $((2 * 96)) ] && [ $((base * dpi - size * 96)) -le $((2 * 96)) ]
}
picture_at_fractional_scales() {
    local dpi width height
    trap 'screen_scale 96' EXIT
    "$native_driver" -1 0 -1 1 -o expected.png
    for dpi in 120 144; do
        screen_scale "$dpi"
        start_program "$program"
        scaled_by "$WIDTH" 500 "$dpi" && scaled_by "$HEIGHT" 391 "$dpi" || fail "at $dpi dpi the window is ${WIDTH}x$HEIGHT"
        # The image control's place and size in the screen's pixels, a pixel
        # more on each side, and the window's colour around the picture.
        local left top size
        left=$((CX + 56 * dpi / 96 - 1)) top=$((CY + 8 * dpi / 96 - 1)) size=$((250 * dpi / 96 + 3))
        xdotool mousemove --sync $((CX + 420 * dpi / 96)) $((CY + 232 * dpi / 96)) click 1
        sleep 1.5
        shot "drawn-$dpi.png"
        close_program
        convert "drawn-$dpi.png" -crop "${size}x$size+$left+$top" +repage "area-$dpi.png"
        read -r width height < <(convert "area-$dpi.png" -trim -format '%w %h\n' info:)
        [ "$width" = "$height" ] && [ $((width % 250)) = 0 ] ||
            fail "at $dpi dpi the picture is ${width}x$height screen pixels, not 250 x 250 grid-point pixels of one whole size"
        convert "area-$dpi.png" -trim +repage "picture-$dpi.png"
        convert expected.png -filter point -resize "${width}x$height" "expected-$dpi.png"
        same_pixels "picture-$dpi.png" "expected-$dpi.png" "at $dpi dpi"
        note "$dpi dpi: the window ${WIDTH}x$HEIGHT; each grid point $((width / 250)) x $((width / 250)) screen pixels, only the picture's colours"
    done
    screen_scale 96
}

check "drawing core on every instruction set" core_tests
check "window's Qt Test cases" form_tests
check "driver: non-ASCII names, standard output, devices, entries" driver_files
check "driver: failed writes keep the old file, with Windows' reason" driver_failures
check "driver: a hard-linked file and a writable file in a read-only folder written in place" driver_in_place
check "driver: a path of about 300 characters" driver_long_path
check "driver: Ctrl-C during the write leaves nothing beside the target" driver_ctrl_c
check "window end to end" window_end_to_end
check "a screen reader's view through UI Automation: names, focus, Tab, the draw announced, the error box an alert" screen_reader
check "installer: silent install, Start menu, uninstall entry, start, silent uninstall" installer
check "installer: English on a German and an English Windows, Russian on a Russian one" installer_languages
check "installer: an upgrade goes where the last install went, one entry, its size" installer_upgrade_in_custom_folder
check "installer and uninstaller while a program runs: asked, or status 2 and nothing changed" installer_while_programs_run
check "both programs: manifest, version information, icon; the driver speaks of regional settings" program_resources
check "at start the programs read only their own folder, the user's profile and Windows'" files_read_at_start
check "signed with a throw-away certificate: both programs, the uninstaller, the installer" signing
check "Russian regional settings: comma taken, full stop refused" russian_decimal_comma
check "120 and 144 dpi: the window scaled, every grid point the same whole number of pixels" picture_at_fractional_scales

if [ ${#failed[@]} -eq 0 ]; then
    echo "Windows under Wine: $passed passed, 0 failed"
else
    echo "Windows under Wine: $passed passed, ${#failed[@]} failed: ${failed[*]}"
    exit 1
fi
