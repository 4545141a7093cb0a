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
    scratch=$(mktemp -d)
    export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
    mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$scratch/bin"
    chmod 700 "$XDG_RUNTIME_DIR"
    if pgrep=$(command -v pgrep); then
        # Session 0 is pgrep's own.
        printf '#!/bin/sh\nexec %s -s 0 "$@"\n' "$pgrep" >"$scratch/bin/pgrep"
        chmod +x "$scratch/bin/pgrep"
        export PATH="$scratch/bin:$PATH"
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
    end_session() {
        end_processes in_session "$session"
        rm -rf "$scratch"
    }
    trap 'end_session; exit 143' TERM
    trap 'end_session; exit 130' INT
    status=0
    # A child of this shell leads no process group, so setsid makes its
    # session without forking: its process id is the session's.
    setsid --wait dbus-run-session -- "$0" --inside "$@" &
    session=$!
    wait "$session" || status=$?
    end_session
    exit "$status"
fi
program=$2
source "$here/../e2e/virtual_display.sh"
stop_everything() {
    [ -n "${orca_pid:-}" ] && kill "$orca_pid" 2>/dev/null || true
    [ -n "${speechd_pid:-}" ] && kill "$speechd_pid" 2>/dev/null || true
    if [ "${failed:-1}" -ne 0 ] && [ -d "$work" ]; then
        echo "--- all that was said:" >&2
        cat "$work/said.txt" >&2 || true
        echo "--- Orca's output:" >&2
        tail -n 30 "$work/orca.out" >&2 || true
        echo "--- speech-dispatcher's logs:" >&2
        tail -n 40 "$work"/*.log >&2 || true
    fi
    stop_virtual_display
}
trap stop_everything EXIT
export LC_ALL=C.UTF-8
mkdir -p "$work/speech/modules"
said="$work/said.txt"
: >"$said"
failed=1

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

for _ in $(seq 50); do
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
    sleep 0.1
done
speech-dispatcher -s -t 0 -c unix_socket -S "$work/speechd.sock" -C "$work/speech" >"$work/speechd.out" 2>&1 &
speechd_pid=$!
export SPEECHD_ADDRESS="unix_socket:$work/speechd.sock"
for _ in $(seq 100); do [ -S "$work/speechd.sock" ] && break; sleep 0.1; done

fail() {
    echo "FAIL $*" >&2
    exit 1
}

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
            [ "$SECONDS" -lt "$deadline" ] || fail "never heard /$pattern/ (heard since the last step: $(tail -n +"$((mark + 1))" "$said" | tr '\n' '|'))"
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
orca_pid=$!
heard "Screen reader on"

QT_ACCESSIBILITY=1 "$program" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Фрактал Мадельброта$' | head -n 1)
[ -n "$window" ] || fail "the window did not appear"
# The window is told of only once the program is on the accessibility bus.
/usr/bin/python3 - <<'PY' || fail "the program never joined the accessibility bus"
import time, pyatspi
end = time.monotonic() + 20
while time.monotonic() < end:
    desktop = pyatspi.Registry.getDesktop(0)
    if any(desktop.getChildAtIndex(n) is not None and desktop.getChildAtIndex(n).name == "mandelbrot"
           for n in range(desktop.childCount)):
        raise SystemExit(0)
    time.sleep(0.1)
raise SystemExit(1)
PY
# No window manager gives a window the focus; do as one would.
give_focus() {
    xdotool windowfocus --sync "$window"
}
give_focus
heard "Фрактал Мадельброта" "Рисовать $button"
echo "ok   the window opens with the focus on Рисовать"

default="Множество Мандельброта: p от -1 до 0, q от -1 до 1"
key space
heard "Рисунок готов" "^[[:space:]]*$default\.?$"
echo "ok   a draw is heard as done, with what the picture shows"

key space
heard "Рисунок готов" "^[[:space:]]*$default\.?$"
echo "ok   a draw of the same view is heard again"
after=$(said_since_mark)
if grep -q -E "$button|$entry\.?$" <<<"$after"; then fail "the focus moved: $after"; fi

# Another view, typed in as a user would, keys only; the focus comes back to
# the button along the tab order.
tab_through "Pmin $entry" "Pmax $entry"
key ctrl+a
xdotool type --delay 30 -- "-0.5"
tab_through "Qmin $entry" "Qmax $entry" "Рисовать $button"
key space
heard "Рисунок готов" "^[[:space:]]*Множество Мандельброта: p от -1 до -0.5, q от -1 до 1\.?$"
echo "ok   a new view is heard with its description"
tab_through "Pmin $entry"
echo "ok   the focus and the tab order stay as they were"

# A refused entry: the error box is read out, the message whole.
tab_through "Pmax $entry"
key ctrl+a
xdotool type --delay 30 -- "abc"
tab_through "Qmin $entry" "Qmax $entry" "Рисовать $button"
key space
heard "'abc' is not a valid floating point value\."
echo "ok   the error box's message is read"
key Return
for _ in $(seq 50); do
    xdotool search --onlyvisible --name '^mandelbrot$' >/dev/null 2>&1 || break
    sleep 0.1
done
xdotool search --onlyvisible --name '^mandelbrot$' >/dev/null 2>&1 && fail "the error box did not close"
after=$(said_since_mark)
if grep -q "Рисунок готов" <<<"$after"; then fail "a refused draw was heard as done: $after"; fi
echo "ok   a refused draw is not heard as done"

failed=0
echo "--- all that was said:"
cat "$said"
echo "screen reader: all that was said is as it should be"
