# Sourced by the Windows build's tests under Wine and by their emulator
# (wine-run.sh): one Wine session per build, kept in a folder of its own.
#
#   wine_session STATE
#       Exports what Wine needs for the session in the folder STATE: its
#       64-bit prefix, made the first time (with a desktop of the virtual
#       screen's size, so that Wine draws the windows' frames itself, as
#       Windows does), and DISPLAY, once wine-fixture.sh has started the
#       session's display.

wine_session() {
    wine_state=$1
    mkdir -p "$wine_state"
    export WINEPREFIX=$wine_state/prefix WINEDEBUG=-all WINEARCH=win64 LANG=C.UTF-8
    # No Mono or Gecko to offer, and no Linux menu entries for Windows shortcuts.
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    if [ -s "$wine_state/display" ]; then
        DISPLAY=$(cat "$wine_state/display")
        export DISPLAY
    fi
    (
        flock 9
        [ -e "$WINEPREFIX/.made" ] && exit 0
        rm -rf "$WINEPREFIX"
        wineboot -i
        wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
        wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
        wineserver -w
        touch "$WINEPREFIX/.made"
    ) 9>"$wine_state/lock" >/dev/null 2>&1
}

# Ends every Windows program of the session, and waits for them.
wine_end_programs() {
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
}
