# Sourced by the test and benchmark commands: starts Xvfb on a free display with openbox,
# exports DISPLAY, and stops both when the sourcing script exits.
# Usage: start_x_session LOG_FOLDER
start_x_session() {
    local logs="$1" display="" n
    for n in $(seq 90 130); do
        if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
    done
    [ -n "$display" ] || { echo "no free X display number" >&2; return 1; }
    Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"$logs/xvfb.log" 2>&1 &
    x_session_xvfb=$!
    trap 'kill "${x_session_wm:-}" "$x_session_xvfb" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
    for _ in $(seq 1 200); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
    # No socket, or one that another server made while ours gave up: no session, and the caller stops here.
    if [ ! -e "/tmp/.X11-unix/X${display#:}" ] || ! kill -0 "$x_session_xvfb" 2>/dev/null; then
        echo "Xvfb did not start on $display" >&2
        cat "$logs/xvfb.log" >&2
        return 1
    fi
    export DISPLAY="$display"
    openbox >"$logs/openbox.log" 2>&1 &
    x_session_wm=$!
}
