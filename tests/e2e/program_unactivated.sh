#!/usr/bin/env bash
# The real program under a window manager that never activates a new window: readers and cards
# are still watched, so a card inserted in Automatic mode with auto-save on is read and logged
# although the window never had the focus. Runs inside pcsc-ns and own_xsession.sh.
set -euo pipefail
build="$1"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY" >&2; exit 1; }

work="$(mktemp -d)"
trap 'kill -KILL $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"; cat "$work/velunar.log" 2>/dev/null' ERR
mkdir -p "$work/app" "$work/data"
cp "$build/velunar" "$work/app/velunar"
printf '[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=1\r\n[CONFIG]\r\nPATH=%s\r\nREADDELAY=0\r\nPHOTODELAY=0\r\n' "$work/data" \
    >"$work/app/velunar.INI"

pcscd --foreground -c "$build/tests/fixtures/vpcd-reader.conf" >"$work/pcscd.log" 2>&1 &
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done

cd "$work/app"
VELUNAR_NO_SPLASH=1 ./velunar >"$work/velunar.log" 2>&1 &
app=$!
caption="VELUNAR 2.1 : โปรแกรมอ่านบัตรประชาชนไทย"
window=""
for _ in $(seq 1 120); do
    window="$(timeout 5 xdotool search --all --pid "$app" --onlyvisible --name "^${caption}\$" 2>/dev/null | head -n1 || true)"
    [ -n "$window" ] && break
    kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended"; cat "$work/velunar.log"; exit 1; }
    sleep 0.25
done
[ -n "$window" ] || { echo "FAIL: the window never appeared"; exit 1; }

# The card goes in only once the window is up, so it is seen by the program's monitor, not at start.
"$build/tests/fixtures/velunar-vcard" --kind thai-t0 --insert-after 0 >"$work/vcard.log" 2>&1 &
log="$work/data/VELUNAR/Data.txt"
for _ in $(seq 1 120); do
    [ -s "$log" ] && [ "$(wc -l <"$log")" -ge 2 ] && break
    sleep 0.25
done
focus="$(timeout 5 xdotool getwindowfocus 2>/dev/null || true)"
[ "$focus" != "$window" ] || { echo "FAIL: the window manager activated the window; the test shows nothing"; exit 1; }
[ -s "$log" ] && [ "$(wc -l <"$log")" -ge 2 ] || {
    echo "FAIL: no card was read while the window was not activated"
    cat "$work/velunar.log"
    exit 1
}
echo "read and logged without activation: $(sed -n 2p "$log" | cut -c1-60)…"
