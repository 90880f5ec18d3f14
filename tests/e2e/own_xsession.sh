#!/usr/bin/env bash
# Runs a test in an X session of its own (Xvfb, openbox, a tray host), so that
# the keys it types cannot reach the windows of a test running beside it (nor theirs it).
# With OWN_SESSION_BUS=1 the session also gets a D-Bus session bus of its own; OPENBOX_CONFIG names
# another configuration for the window manager.
# Usage: own_xsession.sh <test program> [arguments...]
set -euo pipefail

workdir="$(mktemp -d)"
pids=()
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$workdir"
}
trap cleanup EXIT

# The server picks a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$workdir/display" 2>"$workdir/xvfb.log" &
pids+=($!)
for _ in $(seq 1 200); do [ -s "$workdir/display" ] && break; sleep 0.05; done
[ -s "$workdir/display" ] || { echo "Xvfb did not start" >&2; cat "$workdir/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$workdir/display")"

openbox ${OPENBOX_CONFIG:+--config-file "$OPENBOX_CONFIG"} >"$workdir/openbox.log" 2>&1 &
pids+=($!)
# The window manager first, then the tray host that docks into it.
for _ in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.05; done
trayer --edge top --align right --widthtype pixel --width 64 --height 24 >"$workdir/trayer.log" 2>&1 &
pids+=($!)

if [ "${OWN_SESSION_BUS:-}" = 1 ]; then
    bus="$(dbus-daemon --session --fork --print-address=1 --print-pid=1)"
    export DBUS_SESSION_BUS_ADDRESS="$(echo "$bus" | sed -n 1p)"
    pids+=("$(echo "$bus" | sed -n 2p)")
fi

export LANG=C.UTF-8 LC_ALL=C.UTF-8
unset QT_QPA_PLATFORM
"$@"
