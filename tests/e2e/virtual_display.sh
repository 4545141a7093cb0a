# Sourced by the scripts that run the real program on a virtual X server.
# Makes a work folder ($work), starts Xvfb on a free display of the 1024 x 768
# screen the window's tests assume (or $virtual_screen, as WIDTHxHEIGHT),
# exports DISPLAY, and on exit stops Xvfb
# and the program started as $app_pid, and removes the folder.
work=$(mktemp -d)
stop_virtual_display() {
    [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap stop_virtual_display EXIT

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 "${virtual_screen:-1024x768}x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
exec 3>&-
export DISPLAY=":$(cat "$work/display")"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
