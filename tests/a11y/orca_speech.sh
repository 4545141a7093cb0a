#!/usr/bin/env bash
# What a blind user hears: Orca itself, with its speech written to a file by
# speech-dispatcher (a module whose synthesiser appends each utterance to the
# file), on a session bus of its own with the AT-SPI bus and registry, against
# the real program on a virtual X server, with real keys from xdotool.
# Usage: orca_speech.sh MANDELBROT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# Orca will not start beside another Orca of the same user, wherever that
# runs, and looks for one with pgrep: the test runs in a session of its own
# (setsid, which needs no privilege and works in any container), Orca's
# pgrep looks only there, and when the test ends every process left in the
# session is ended. The session bus and all it starts (the AT-SPI bus, whose
# socket lives in the runtime folder) have a home and runtime folder of their
# own, apart from any other test's.
if [ "${1:-}" != --inside ]; then
    source "$here/../lib/test-lib.sh"
    export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$work/bin"
    chmod 700 "$XDG_RUNTIME_DIR"
    if pgrep=$(command -v pgrep); then
        # Session 0 is pgrep's own.
        printf '#!/bin/sh\nexec %s -s 0 "$@"\n' "$pgrep" >"$work/bin/pgrep"
        chmod +x "$work/bin/pgrep"
        export PATH="$work/bin:$PATH"
    fi
    # The processes whose session is SESSION.
    in_session() {
        local stat line fields
        for stat in /proc/[0-9]*/stat; do
            read -r line 2>/dev/null <"$stat" || continue
            read -ra fields <<<"${line##*) }"
            [ "${fields[3]}" = "$1" ] && { stat=${stat%/stat}; echo "${stat#/proc/}"; }
        done
        return 0
    }
    source "$here/../../scripts/lib/processes.sh"
    # A child of this shell leads no process group, so setsid makes its
    # session without forking: its process id is the session's.
    setsid --wait dbus-run-session -- "$0" --inside "$@" &
    session=$!
    at_exit end_processes in_session "$session"
    wait "$session"
    exit
fi
program=$2
source "$here/../lib/test-lib.sh"
start_display
# Where the test fails, what was said and the logs tell why.
tell_why() {
    [ "$test_status" -ne 0 ] || return 0
    echo "--- all that was said:" >&2
    cat "$work/said.txt" >&2 || true
    echo "--- Orca's output:" >&2
    tail -n 30 "$work/orca.out" >&2 || true
    echo "--- speech-dispatcher's logs:" >&2
    tail -n 40 "$work"/*.log >&2 || true
}
at_exit tell_why
export LC_ALL=C.UTF-8
mkdir -p "$work/speech/modules"
said="$work/said.txt"
: >"$said"

# Speech goes nowhere but the file: libao's null driver stands for a sound card.
echo "default_driver=null" >"$HOME/.libao"
cat >"$work/speech/speechd.conf" <<CONF
AudioOutputMethod "libao"
LogLevel 3
LogDir "$work"
SymbolsPreproc "none"
DefaultModule "file"
AddModule "file" "sd_generic" "file.conf"
CONF
# The module quotes the text for the shell, its own quotes escaped. It
# recodes the text for the language Orca asks for (from the locale: "en" or
# "en-US", or "c" where Python reads C.UTF-8 so): UTF-8 for each.
cat >"$work/speech/modules/file.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >> '$said'"
GenericLanguage "en" "en" "utf-8"
GenericLanguage "en-US" "en-US" "utf-8"
GenericLanguage "en_US" "en_US" "utf-8"
GenericLanguage "ru" "ru" "utf-8"
GenericLanguage "c" "c" "utf-8"
AddVoice "en" "MALE1" "file"
AddVoice "en-US" "MALE1" "file"
AddVoice "en_US" "MALE1" "file"
AddVoice "ru" "MALE1" "file"
AddVoice "c" "MALE1" "file"
CONF

wait_until 5 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 || true
speech-dispatcher -s -t 0 -c unix_socket -S "$work/speechd.sock" -C "$work/speech" >"$work/speechd.out" 2>&1 &
at_exit kill $!
export SPEECHD_ADDRESS="unix_socket:$work/speechd.sock"
wait_until 10 test -S "$work/speechd.sock" || true

# Waits until Orca has said something matching each pattern (extended
# regular expressions, in order) since the mark; the mark then moves on.
mark=0
heard() {
    local pattern deadline=$((SECONDS + 20)) from=$mark
    for pattern in "$@"; do
        while :; do
            local line
            line=$(tail -n +"$((from + 1))" "$said" | grep -n -E -m 1 -- "$pattern" | cut -d: -f1 || true)
            if [ -n "$line" ]; then
                from=$((from + line))
                break
            fi
            [ "$SECONDS" -lt "$deadline" ] || die "never heard /$pattern/ (heard since the last step: $(tail -n +"$((mark + 1))" "$said" | tr '\n' '|'))"
            sleep 0.1
        done
    done
    mark=$from
}
# What Orca said since the mark, after it has been quiet for a while.
said_since_mark() {
    local size=-1
    while [ "$size" != "$(wc -l <"$said")" ]; do
        size=$(wc -l <"$said")
        sleep 1.5
    done
    tail -n +"$((mark + 1))" "$said"
}
# Orca's names for the roles, which change between its versions.
button="(push )?button"
entry="(text|entry)"
key() {
    xdotool key --clearmodifiers "$@"
}
# Tab, one control at a time, hearing each.
tab_through() {
    local name
    for name in "$@"; do
        key Tab
        heard "$name"
    done
}

orca -u "$HOME/orca" ${ORCA_DEBUG_FILE:+--debug-file "$ORCA_DEBUG_FILE"} >"$work/orca.out" 2>&1 &
at_exit kill $!
heard "Screen reader on"

app_start env QT_ACCESSIBILITY=1 "$program"
app_window || die "the window did not appear"
# The window is told of only once the program is on the accessibility bus.
/usr/bin/python3 -c 'import sys, testlib; sys.exit(testlib.wait_for(testlib.application) is None)' ||
    die "the program never joined the accessibility bus"
# No window manager gives a window the focus; do as one would.
give_focus() {
    xdotool windowfocus --sync "$window"
}
give_focus
heard "$form_caption" "Рисовать $button"
pass "the window opens with the focus on Рисовать"

default="Множество Мандельброта: p от -1 до 0, q от -1 до 1"
key space
heard "Рисунок готов" "^[[:space:]]*$default\.?$"
pass "a draw is heard as done, with what the picture shows"

key space
heard "Рисунок готов" "^[[:space:]]*$default\.?$"
pass "a draw of the same view is heard again"
after=$(said_since_mark)
if grep -q -E "$button|$entry\.?$" <<<"$after"; then die "the focus moved: $after"; fi

# Another view, typed in as a user would, keys only; the focus comes back to
# the button along the tab order.
tab_through "Pmin $entry" "Pmax $entry"
key ctrl+a
xdotool type --delay 30 -- "-0.5"
tab_through "Qmin $entry" "Qmax $entry" "Рисовать $button"
key space
heard "Рисунок готов" "^[[:space:]]*Множество Мандельброта: p от -1 до -0.5, q от -1 до 1\.?$"
pass "a new view is heard with its description"
tab_through "Pmin $entry"
pass "the focus and the tab order stay as they were"

# A refused entry: the error box is read out, the message whole.
tab_through "Pmax $entry"
key ctrl+a
xdotool type --delay 30 -- "abc"
tab_through "Qmin $entry" "Qmax $entry" "Рисовать $button"
key space
heard "'abc' is not a valid floating point value\."
pass "the error box's message is read"
key Return
error_box_gone() { ! xdotool search --onlyvisible --name '^mandelbrot$' >/dev/null 2>&1; }
wait_until 5 error_box_gone || die "the error box did not close"
after=$(said_since_mark)
if grep -q "Рисунок готов" <<<"$after"; then die "a refused draw was heard as done: $after"; fi
pass "a refused draw is not heard as done"

echo "--- all that was said:"
cat "$said"
finish "screen reader"
