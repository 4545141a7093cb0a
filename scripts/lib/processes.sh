# Sourced wherever a script must end every process of a group it started (a
# tree's, a test's session) and know they are gone.
#
#   end_processes LISTER [ARGUMENT...]
#       Runs LISTER ARGUMENT... to list the group's process ids, sends them
#       TERM, waits up to five seconds for the list to empty, and then does
#       the same with KILL.

end_processes() {
    local signal pids
    for signal in TERM KILL; do
        pids=$("$@")
        [ -z "$pids" ] && break
        # shellcheck disable=SC2086
        kill -s "$signal" $pids 2>/dev/null || true
        for _ in $(seq 50); do [ -z "$("$@")" ] && break; sleep 0.1; done
    done
    return 0
}
