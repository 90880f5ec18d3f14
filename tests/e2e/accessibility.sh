#!/usr/bin/env bash
# The real program read as a screen reader reads it: under X with a session bus of its own (AT-SPI's bus is started
# from it), a private pcscd, the virtual reader and the demo card, read in Automatic mode; accessibility.py then finds
# the citizen number's value by its caption through AT-SPI. Runs inside pcsc-ns and own_xsession.sh (OWN_SESSION_BUS=1).
#   accessibility.sh BUILD_FOLDER DEMO_CARD_JSON
set -euo pipefail
build="$1"
card_json="$2"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] && [ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || { echo "needs DISPLAY and a session bus" >&2; exit 1; }

work="$(mktemp -d)"
trap 'kill -KILL $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/app"
cp "$build/velunar" "$work/app/velunar"
printf '[MAIN]\r\nAUTORUN=1\r\n[CONFIG]\r\nREADDELAY=0\r\nPHOTODELAY=0\r\n' >"$work/app/velunar.INI"
cid="$(sed -n 's/.*"cid": *"\([0-9]*\)".*/\1/p' "$card_json")"
[ -n "$cid" ] || { echo "FAIL: no citizen number in $card_json"; exit 1; }

pcscd --foreground -c "$build/tests/fixtures/vpcd-reader.conf" >"$work/pcscd.log" 2>&1 &
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
[ -S /run/pcscd/pcscd.comm ] || { echo "FAIL: pcscd did not start"; cat "$work/pcscd.log"; exit 1; }
"$build/tests/fixtures/velunar-vcard" --kind thai-t0 --insert-after 1 >"$work/vcard.log" 2>&1 &

cd "$work/app"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 VELUNAR_NO_SPLASH=1 ./velunar >"$work/velunar.log" 2>&1 &
app=$!
status=0
/usr/bin/python3 "$here/accessibility.py" "$app" "$cid" || status=$?
if [ "$status" != 0 ]; then
    echo "-- the program printed:"
    cat "$work/velunar.log"
fi
exit "$status"
