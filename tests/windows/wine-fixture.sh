#!/usr/bin/env bash
# CTest's wine fixture in the Windows build. "start" makes the session's
# prefix and starts its virtual display, which outlives the script; as
# root it also mounts what the driver's tests fill or cannot add to: a
# disk of 64 KiB, and a folder that takes no new file (immutable, which
# holds for root too) holding a file k.png that may be written. "end" ends
# every Wine program, the display and the mounts.
# Usage: wine-fixture.sh start|end STATE
set -euo pipefail
here=$(dirname "$0")
source "$here/wine-session.sh"
source "$here/../../scripts/lib/display.sh"
what=$1 state=$2
small=$state/small-disk folder=$state/no-new-files

end() {
    [ ! -d "$state/prefix" ] || { wine_session "$state"; wine_end_programs; }
    if [ -s "$state/display.pid" ]; then
        kill "$(cat "$state/display.pid")" 2>/dev/null || true
    fi
    rm -f "$state/display" "$state/display.pid"
    chattr -i "$folder" 2>/dev/null || true
    for point in "$folder" "$small"; do
        ! mountpoint -q "$point" || umount "$point"
    done
}

case $what in
start)
    # What a run cut short left.
    end
    wine_session "$state"
    # -noreset: else it starts over as the last Wine program goes, and the
    # next one, started meanwhile, cannot connect.
    display_start 1024x768 -noreset
    echo "$DISPLAY" >"$state/display"
    echo "$display_pid" >"$state/display.pid"
    if [ "$(id -u)" -eq 0 ]; then
        mkdir -p "$small" "$folder"
        mount -t tmpfs -o size=64k tmpfs "$small"
        mount -t tmpfs -o size=64k tmpfs "$folder"
        printf 'old picture' >"$folder/k.png"
        chattr +i "$folder"
    fi
    echo "Wine session in $state, on display $DISPLAY"
    ;;
end) end ;;
*) echo "usage: wine-fixture.sh start|end STATE" >&2; exit 2 ;;
esac
