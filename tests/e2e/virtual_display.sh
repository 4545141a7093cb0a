# Sourced by the tests that run the real program on a virtual X server.
# Makes a work folder ($work), starts a virtual display (of
# $virtual_screen, as WIDTHxHEIGHT, if set), and on exit stops it and the
# program started as $app_pid, and removes the folder.
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/display.sh"
work=$(mktemp -d)
stop_virtual_display() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
    display_stop
    rm -rf "$work"
}
trap stop_virtual_display EXIT
display_start "${virtual_screen:-1024x768}"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
