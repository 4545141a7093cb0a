#!/usr/bin/env bash
# Runs the README's two commands as a newcomer to Debian RELEASE would: as
# root in a fresh copy of a pristine tree of that release, on a clean clone of
# this checkout's HEAD. The copy is a plain chroot, its root no mount point,
# and the test command (scripts/test.sh) runs there without CAP_SYS_ADMIN, as
# in a container; then the run command (scripts/run.sh) on a virtual X server
# inside the tree, which holds once the window is open.
# Usage: scripts/test-on-debian.sh RELEASE      (bookworm, trixie, sid, ...)
#
# The tree is kept in /var/cache/mandelbrot-trees between runs (made afresh
# when missing) and the packages apt fetches in /var/cache/mandelbrot-apt (or
# $MANDELBROT_APT_CACHE), so that a second run fetches nothing; the copy is
# thrown away on every exit.
# What the two commands said is left in build/on-debian/RELEASE-test.log and
# RELEASE-run.log, and the screen with the window in RELEASE-window.png.
set -euo pipefail
release=${1:?usage: scripts/test-on-debian.sh RELEASE}
source "$(dirname "$0")/lib/tree.sh"
commit=$(git -C "$tree_project" rev-parse HEAD)
logs=$tree_project/build/on-debian
mkdir -p "$logs"
started=$SECONDS
test_result="not run" run_result="not run"

tree_lock_apt_cache "$release"

summary() {
    echo "Debian $release, ${commit:0:12}: $1; $((SECONDS - started)) s in all"
}
stop() {
    summary "$1, so neither command was run" >&2
    exit 1
}

echo "Debian $release, commit ${commit:0:12}"
tree_step "Pristine $release tree" tree_make "$release-amd64" "$release" || stop "no $release tree"
tree_step "Copy of the tree" tree_enter "$release-amd64" plain || stop "no copy of the tree"
# tree_enter's own traps, with a last line first.
trap 'summary "interrupted: test command $test_result, run command $run_result" >&2; exit 130' INT
trap 'summary "ended: test command $test_result, run command $run_result" >&2; exit 143' TERM
tree_mount --bind "$apt_cache" "$tree_root/var/cache/apt/archives" || stop "no package cache in the copy"
tree_step "Clone of ${commit:0:12}" tree_put_project || stop "no clone in the copy"

# Runs FUNCTION as a step, and keeps in VARIABLE how it went.
command_step() {
    local variable=$1 title=$2 start=$SECONDS
    printf -v "$variable" "under way"
    if tree_step "$title" "$3"; then
        printf -v "$variable" "held in %s s" $((SECONDS - start))
    else
        printf -v "$variable" "failed after %s s" $((SECONDS - start))
    fi
}

test_command() {
    # What a container gives: no mount at the root, and no CAP_SYS_ADMIN.
    ! findmnt -rn --mountpoint "$tree_root" >/dev/null || { echo "the copy's root is a mount point" >&2; return 1; }
    tree_run_unprivileged bash -c '(( !(0x$(sed -n "s/^CapEff:\t//p" /proc/self/status) >> 21 & 1) ))' ||
        { echo "CAP_SYS_ADMIN is still there for the test command" >&2; return 1; }
    echo "A plain chroot, the test command without CAP_SYS_ADMIN"
    tree_logged "$logs/$release-test.log" tree_run_unprivileged bash -c 'cd /root/project && scripts/test.sh' || return
    grep -h 'tests passed' "$logs/$release-test.log" || true
}
command_step test_result "Test command (scripts/test.sh)" test_command

# The run command on an Xvfb of the tree's own; it holds when the window is
# shown, and is then ended as the tree's trap would end it.
open_window='
set -euo pipefail
cd /root/project
scripts/install-deps.sh xvfb xdotool imagemagick >/dev/null
source scripts/lib/display.sh
work=$(mktemp -d)
display_start 1024x768
scripts/run.sh >"$work/run.log" 2>&1 &
run=$!
deadline=$((SECONDS + 900))
until window=$(xdotool search --onlyvisible --name "^Фрактал Мадельброта\$" 2>/dev/null | head -n 1) && [ -n "$window" ]; do
    if ! kill -0 "$run" 2>/dev/null || [ "$SECONDS" -ge "$deadline" ]; then
        echo "The window did not open; the run command said:" >&2
        tail -n 30 "$work/run.log" >&2
        kill "$run" 2>/dev/null || true
        display_stop
        exit 1
    fi
    sleep 0.2
done
sleep 1
import -window root /tmp/window.png
echo "The window is open: $(xdotool getwindowname "$window"), $(xdotool getwindowgeometry "$window" | tr -s "\n " " ")"
kill "$run"
wait "$run" 2>/dev/null || true
display_stop
'
run_command() {
    tree_logged "$logs/$release-run.log" tree_run bash -c "$open_window" || return
    tail -n 1 "$logs/$release-run.log"
    cp "$tree_root/tmp/window.png" "$logs/$release-window.png"
}
command_step run_result "Run command (scripts/run.sh) on Xvfb" run_command

result="test command $test_result, run command $run_result"
[[ $test_result == held* && $run_result == held* ]] && { summary "$result"; exit 0; }
summary "$result" >&2
exit 1
