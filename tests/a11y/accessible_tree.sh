#!/usr/bin/env bash
# Reads the window's accessible tree as a screen reader does: on its own
# session bus, with the AT-SPI bus and registry, the real program on a virtual
# X server, and pyatspi as the client.
# Usage: accessible_tree.sh MANDELBROT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] || [ "${1:-}" != --inside ]; then
    exec dbus-run-session -- "$0" --inside "$@"
fi
program=$2
source "$here/../lib/test-lib.sh"
start_display
export LC_ALL=C.UTF-8

# The session bus starts the AT-SPI bus launcher (which starts the registry)
# when it is first asked for the bus; ask before the program starts.
wait_until 5 dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null 2>&1 || true
app_start env QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program"
# Debian's own Python, which has pyatspi.
/usr/bin/python3 -u "$here/read_tree.py" || { cat "$work/app.log" >&2; exit 1; }
