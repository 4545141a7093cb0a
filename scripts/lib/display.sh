# Sourced wherever the real program runs on a virtual X server: the tests, the
# benchmarks, the scripts that run it inside a tree, and the Wine tests.
#
#   display_start [WIDTHxHEIGHT [OPTION...]]
#       Starts Xvfb, with OPTIONs, on a free display with a screen of that size (default
#       1024x768, the size the window's tests assume), 24 bits deep, and
#       exports DISPLAY. Fails, showing Xvfb's log, if no display came up.
#   display_stop
#       Ends that Xvfb, and says so with its log if it had ended already.
#       Callers put it in their own exit trap.

display_pid=""
display_log=""

display_start() {
    local screen=${1:-1024x768} ready
    shift || true
    ready=$(mktemp)
    display_log=$(mktemp)
    exec {display_fd}>"$ready"
    Xvfb -displayfd "$display_fd" -screen 0 "${screen}x24" -nolisten tcp "$@" >"$display_log" 2>&1 &
    display_pid=$!
    for _ in $(seq 100); do [ -s "$ready" ] && break; sleep 0.1; done
    exec {display_fd}>&-
    if [ ! -s "$ready" ]; then
        echo "Xvfb did not start:" >&2
        cat "$display_log" >&2
        rm -f "$ready"
        return 1
    fi
    export DISPLAY=":$(cat "$ready")"
    rm -f "$ready"
}

display_stop() {
    if [ -n "$display_pid" ] && ! kill -0 "$display_pid" 2>/dev/null; then
        echo "Xvfb on $DISPLAY had ended before its time; its log:" >&2
        cat "$display_log" >&2
    fi
    [ -n "$display_pid" ] && kill "$display_pid" 2>/dev/null && wait "$display_pid" 2>/dev/null
    display_pid=""
    [ -n "$display_log" ] && rm -f "$display_log"
    display_log=""
    return 0
}
