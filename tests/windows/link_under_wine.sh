#!/usr/bin/env bash
# The Windows program's web link under wine, reached by Debian's chromium through the browser tests of
# tests/browser in their Windows mode (harness.mjs): the program is its own reader's service through our test
# winscard.dll, the Linux virtual card connects to it, and the browser reaches the link through
# velunar-link-relay.exe, a wine program of the same user (wine cannot tell the link who owns a Linux
# program's connection, so the browser straight to the link is refused: link_test.mjs checks that too).
#   1. link_test.mjs with the window: the example page gets the card as from the Linux program.
#   2. agent_test.mjs with velunar.exe --agent: no display, the origin nobody allowed refused with 4003, a
#      second agent refused the port, Ctrl+C (wine's SIGINT) ends it.
#   3. extension_test.mjs in Chromium with the window.
# Usage (inside pcsc-ns, with DISPLAY and a window manager):
#   link_under_wine.sh LINUX_BUILD WINDOWS_APP WINSCARD_DLL RELAY_EXE
# LINUX_BUILD holds tests/fixtures/velunar-vcard.
set -euo pipefail
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY" >&2; exit 1; }
root="$(cd "$(dirname "$0")/../.." && pwd)"
linux="$(readlink -f "$1")"
VELUNAR_WINDOWS_APP="$(readlink -f "$2")"
VELUNAR_WINDOWS_WINSCARD="$(readlink -f "$3")"
VELUNAR_WINDOWS_RELAY="$(readlink -f "$4")"
export VELUNAR_WINDOWS_APP VELUNAR_WINDOWS_WINSCARD VELUNAR_WINDOWS_RELAY
wine=/usr/lib/wine/wine64

work="$(mktemp -d)"
# One prefix for the three tests: it is made once (the first start in a new one takes a while).
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
# The tests' own folders too, so that one stopped by its timeout leaves nothing behind.
export TMPDIR="$work"
# shellcheck disable=SC2317  # only called from the trap
cleanup() {
    # The tests end their own processes; whatever wine left behind goes with its server.
    timeout 20 "${wine%/*}/wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
timeout 120 "$wine" wineboot -i >/dev/null 2>&1 || true

status=0
run() { # NAME TIMEOUT TEST ARGS...
    local name=$1 limit=$2
    shift 2
    echo "== $name"
    if ! timeout --kill-after=10 "$limit" node "$root/tests/browser/$1" "$linux" "${@:2}"; then
        echo "== $name FAILED"
        status=1
    fi
}
run "the example page, the window" 180 link_test.mjs velunar.exe
run "the example page, the agent" 180 agent_test.mjs "velunar.exe --agent"
# The idle minute is the browser's keeping its extension's worker, which the Linux run shows; here a second.
VELUNAR_EXTENSION_IDLE_MS=1000 run "the extension in Chromium, the window" 300 extension_test.mjs chromium velunar.exe
exit "$status"
