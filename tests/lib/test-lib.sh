# Sourced by every shell test, after its `set -euo pipefail`:
#     source "$(dirname "$0")/../lib/test-lib.sh"
# CTest counts exit status 77 as a skip (SKIP_RETURN_CODE in
# tests/CMakeLists.txt); any other status but 0 is a failure.
#
# Results
#   pass WHAT            prints "ok   WHAT" and counts a passed check
#   fail WHAT            prints "FAIL WHAT" on stderr, counts a failed check
#                        and goes on; the test then ends with status 1
#   die WHAT             fail WHAT, and end the test now
#   check WHAT COMMAND [ARGUMENT...]
#                        runs COMMAND: pass WHAT if it holds, fail WHAT if not
#   skip WHY             prints "SKIP: WHY" and ends the test with status 77
#   needs PROGRAM:PACKAGE...
#                        skips the test unless every PROGRAM is on the PATH,
#                        naming each one missing with its Debian package
#   finish NAME          prints "NAME: P passed, F failed" and ends the test:
#                        status 0 only if something passed and nothing failed
#   wait_until SECONDS COMMAND [ARGUMENT...]
#                        runs COMMAND every tenth of a second until it holds;
#                        fails if it never held in SECONDS (whole seconds)
# Checks are counted in the test's own shell: a pass or fail inside $(...)
# or a pipeline is not counted (die there ends only that subshell).
#
# Python
#   tests/lib/testlib.py is on PYTHONPATH, for the Python the test runs
#
# The work folder and clean-up
#   $work                a new empty folder, removed when the test ends
#   at_exit COMMAND [ARGUMENT...]
#                        runs COMMAND when the test ends, however it ends
#                        (last registered, first run); its status is ignored,
#                        and $test_status is the status the test ends with
#
# The virtual display (scripts/lib/display.sh)
#   start_display [WIDTHxHEIGHT]
#                        an Xvfb screen of that size (default 1024x768) as
#                        DISPLAY, stopped at the end; Qt is left to find it
#                        (QT_QPA_PLATFORM and WAYLAND_DISPLAY are unset)
#
# The program
#   app_start COMMAND [ARGUMENT...]
#                        starts COMMAND (`env NAME=VALUE PROGRAM` for an
#                        environment of its own) in the background, its
#                        output in $work/app.log, as $app_pid; it is ended
#                        when the test ends
#   app_window [TITLE]   waits about 20 s for a shown window whose title is
#                        TITLE (default the form's caption), and sets $window
#                        and its place and size on the screen, $X $Y $WIDTH
#                        $HEIGHT, and $window_scale to "$WIDTH STORED-WIDTH";
#                        fails if none appears
#   app_stop             ends the program and waits for it
#   app_end [SECONDS]    waits up to SECONDS (default 10) for the program to
#                        end by itself, and returns its status (124 if it
#                        did not end, and it is then ended)
#
# The form's layout, read once from ui/Unit1.ui
#   $form_caption        the window's caption
#   form_rect NAME       prints "X Y WIDTH HEIGHT" of control NAME in the form
#                        (TForm1 for the window itself: its place on the
#                        screen and its outer size)
#   on_screen NAME       prints ImageMagick's WIDTHxHEIGHT+LEFT+TOP of control
#                        NAME on the screen, in a window whose inside starts
#                        at $X $Y and is scaled by $window_scale ("BY OVER":
#                        app_window sets both; where a window manager draws
#                        a frame, the caller sets them)
#   click_on NAME        clicks the middle of control NAME, placed so
#   type_into NAME TEXT  clicks into entry NAME, selects all and types TEXT
#
# Screenshots and pixels
#   shot FILE            the whole screen into FILE
#   crop FILE GEOMETRY OUT
#                        OUT is the GEOMETRY (WIDTHxHEIGHT+LEFT+TOP) of FILE
#   plain FILE [GEOMETRY]
#                        holds if FILE (or that part of it) is of one colour
#   pixels_differing A B prints how many pixels of A and B differ (ImageMagick
#                        6 prints the count, 7.1.2 on the count and the
#                        fraction in parentheses); fails, printing why, where
#                        their sizes differ or compare cannot read them
#   same_pixels A B      holds if no pixel of A and B differs; otherwise
#                        prints how many do, or why they cannot be compared

test_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$test_lib/../../scripts/lib/display.sh"

export PYTHONPATH="$test_lib${PYTHONPATH:+:$PYTHONPATH}"
test_passed=0 test_failed=0
test_cleanups=()

pass() {
    test_passed=$((test_passed + 1))
    echo "ok   $*"
}

fail() {
    test_failed=$((test_failed + 1))
    echo "FAIL $*" >&2
}

die() {
    fail "$@"
    exit 1
}

check() {
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

skip() {
    echo "SKIP: $*"
    exit 77
}

needs() {
    local item missing=""
    for item in "$@"; do
        command -v "${item%%:*}" >/dev/null 2>&1 || missing+="${missing:+, }${item%%:*} (${item#*:})"
    done
    [ -z "$missing" ] || skip "needs $missing"
}

finish() {
    echo "$1: $test_passed passed, $test_failed failed"
    [ "$test_passed" -gt 0 ] || die "$1: nothing was checked"
    [ "$test_failed" -eq 0 ] || exit 1
    exit 0
}

wait_until() {
    local tries=$(($1 * 10))
    shift
    while ! "$@"; do
        tries=$((tries - 1))
        [ "$tries" -gt 0 ] || return 1
        sleep 0.1
    done
}

at_exit() {
    test_cleanups+=("$(printf '%q ' "$@")")
}

test_end() {
    local status=$? n
    # A failed check fails the test, however it ended.
    [ "$status" -eq 0 ] && [ "$test_failed" -gt 0 ] && status=1
    test_status=$status
    for ((n = ${#test_cleanups[@]} - 1; n >= 0; n--)); do
        eval "${test_cleanups[n]}" || true
    done
    exit "$status"
}
trap test_end EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

work=$(mktemp -d)
at_exit rm -rf "$work"

start_display() {
    # -noreset: else it starts over as its last client goes, refusing the next.
    display_start "${1:-1024x768}" -noreset
    at_exit display_stop
    unset QT_QPA_PLATFORM WAYLAND_DISPLAY
}

app_pid="" window="" window_scale="1 1"
test_app_stop_registered=""
app_start() {
    "$@" >"$work/app.log" 2>&1 &
    app_pid=$!
    if [ -z "$test_app_stop_registered" ]; then
        at_exit app_stop
        test_app_stop_registered=1
    fi
}

app_stop() {
    [ -n "$app_pid" ] || return 0
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}

app_end() {
    local status=0
    if ! wait_until "${1:-10}" test_app_ended; then
        app_stop
        return 124
    fi
    wait "$app_pid" || status=$?
    app_pid=""
    return "$status"
}

test_app_ended() {
    ! kill -0 "$app_pid" 2>/dev/null
}

app_window() {
    local title=${1:-$form_caption} until=$((SECONDS + 20))
    # Asked again until the time is up: a search gives up at once when a
    # window it looks at goes away meanwhile, as a starting program's do.
    window=
    while [ -z "$window" ] && [ "$SECONDS" -lt "$until" ]; do
        window=$(timeout 5 xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1 || true)
        [ -n "$window" ] || sleep 0.2
    done
    if [ -z "$window" ]; then
        # What the program said, where it has ended: why there is no window.
        ! test_app_ended || [ ! -s "$work/app.log" ] || sed 's/^/  the program: /' "$work/app.log" >&2
        return 1
    fi
    eval "$(xdotool getwindowgeometry --shell "$window")"
    test_rect TForm1
    window_scale="$WIDTH $rect_width"
}

# Every control's geometry, as "X Y WIDTH HEIGHT" by name, and the caption.
declare -A test_form
test_read_form() {
    local name rect
    while read -r name rect; do
        test_form[$name]=$rect
    done < <(awk '
        /<widget / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7); geometry = 0 }
        /<property name="geometry">/ { geometry = 1; n = 0 }
        /<property name="windowTitle">/ { title = 1 }
        title && /<string>/ { sub(/.*<string>/, ""); sub(/<\/string>.*/, ""); print "caption", $0; title = 0 }
        geometry && /<(x|y|width|height)>/ { gsub(/[^0-9-]/, ""); value[n++] = $0 }
        geometry && /<\/rect>/ { print name, value[0], value[1], value[2], value[3]; geometry = 0 }
    ' "$test_lib/../../ui/Unit1.ui")
    form_caption=${test_form[caption]}
    unset 'test_form[caption]'
}
test_read_form

form_rect() {
    test_rect "$1"
    echo "$rect_x $rect_y $rect_width $rect_height"
}

# Sets rect_x rect_y rect_width rect_height to control NAME's in the form.
test_rect() {
    [ -n "${test_form[$1]:-}" ] || die "the form has no control named $1"
    read -r rect_x rect_y rect_width rect_height <<<"${test_form[$1]}"
}

# A length in the form as it is in the window: rounded, as Qt rounds it.
test_scaled() {
    local by over
    read -r by over <<<"$window_scale"
    echo $((($1 * by * 2 + over) / (over * 2)))
}

on_screen() {
    local by over
    test_rect "$1"
    read -r by over <<<"$window_scale"
    # The size is cut down, so that the area never takes in what is beside it.
    echo "$((rect_width * by / over))x$((rect_height * by / over))+$((X + $(test_scaled "$rect_x")))+$((Y + $(test_scaled "$rect_y")))"
}

click_on() {
    test_rect "$1"
    xdotool mousemove --sync $((X + $(test_scaled $((rect_x + rect_width / 2))))) \
        $((Y + $(test_scaled $((rect_y + rect_height / 2))))) click 1
}

type_into() {
    click_on "$1"
    xdotool key --clearmodifiers ctrl+a
    xdotool type --delay 20 -- "$2"
}

shot() {
    import -window root "$1"
}

crop() {
    convert "$1" -crop "$2" +repage "$3"
}

plain() {
    local colours
    if [ -n "${2:-}" ]; then
        colours=$(convert "$1" -crop "$2" +repage -format '%k' info:)
    else
        colours=$(convert "$1" -format '%k' info:)
    fi
    [ "$colours" = 1 ]
}

pixels_differing() {
    local said count sizes
    # Where the sizes differ, ImageMagick 6 looks for the one inside the other.
    sizes=$(identify -format '%wx%h\n' "$1" "$2" 2>&1) || { echo "$sizes"; return 1; }
    sizes=$(sort -u <<<"$sizes")
    if [ "$(wc -l <<<"$sizes")" -ne 1 ]; then
        echo "of other sizes: $(tr '\n' ' ' <<<"$sizes")"
        return 1
    fi
    said=$(compare -metric AE "$1" "$2" null: 2>&1 || true)
    read -r count _ <<<"$said"
    # A large count may come as a float (6.25e+04).
    if [[ ! $count =~ ^[0-9.]+(e\+?[0-9]+)?$ ]]; then
        echo "$said"
        return 1
    fi
    awk -v n="$count" 'BEGIN { printf "%d\n", n }'
}

same_pixels() {
    local differing
    differing=$(pixels_differing "$1" "$2") || { echo "$differing"; return 1; }
    [ "$differing" -eq 0 ] && return 0
    echo "$differing pixels differ"
    return 1
}
