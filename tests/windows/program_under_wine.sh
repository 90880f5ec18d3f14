#!/usr/bin/env bash
# The Windows program under wine against the Linux program, one card each, the same card:
#   1. Linux: velunar in Automatic mode (private pcscd, vpcd, the virtual card) writes its Data.txt line and
#      photograph; velunar-read --photo prints the card's JSON.
#   2. Windows: velunar.exe and velunar-read.exe under wine, with our winscard.dll serving the same virtual
#      card on the same port; the line (but for the read's date and time, and the photograph's path, which
#      is the system's own), the photograph's bytes and the JSON must be the same. Then a payment card:
#      the refusal box appears. A screenshot of the main window after the read is kept.
# Usage (inside pcsc-ns, with DISPLAY): program_under_wine.sh LINUX_BUILD WINDOWS_APP WINSCARD_DLL SHOTS
set -euo pipefail
linux="$(readlink -f "$1")"
app_source="$(readlink -f "$2")"
winscard="$(readlink -f "$3")"
mkdir -p "$4"
shots="$(readlink -f "$4")"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY" >&2; exit 1; }
wine=/usr/lib/wine/wine64
vcard="$linux/tests/fixtures/velunar-vcard"

work="$(mktemp -d)"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
cleanup() {
    kill -KILL $(jobs -p) 2>/dev/null || true
    "${wine%/*}/wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
mkdir -p "$shots"

# Waits up to $2 tenths of a second for file $1 to hold a second line (the header and one record).
wait_for_record() {
    for _ in $(seq 1 "$2"); do
        [ -f "$1" ] && [ "$(wc -l <"$1")" -ge 2 ] && return 0
        sleep 0.1
    done
    echo "FAIL: no record in $1" >&2
    tail -n 20 "$3"/*.log >&2
    return 1
}
settings() { # data folder as the program sees it
    printf '[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=1\r\nPICTURE=1\r\n[CONFIG]\r\nPATH=%s\r\n' "$1"
}

# 1. Linux.
mkdir -p "$work/linux/app" "$work/linux/data"
cp "$linux/velunar" "$linux/velunar-read" "$work/linux/app/"
settings "$work/linux/data" >"$work/linux/app/velunar.INI"
pcscd --foreground -c "$linux/tests/fixtures/vpcd-reader.conf" >"$work/linux/pcscd.log" 2>&1 &
pcscd_pid=$!
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
(cd "$work/linux/app" && VELUNAR_NO_SPLASH=1 exec ./velunar >"$work/linux/velunar.log" 2>&1) &
linux_app=$!
sleep 2
"$vcard" --kind thai-t0 >"$work/linux/vcard.log" 2>&1 &
card=$!
wait_for_record "$work/linux/data/VELUNAR/Data.txt" 300 "$work/linux"
sleep 1 # the photograph follows the line
kill "$linux_app" 2>/dev/null || true
"$work/linux/app/velunar-read" --wait 10 --photo >"$work/linux/card.json"
kill "$card" "$pcscd_pid" 2>/dev/null || true
wait "$card" "$pcscd_pid" 2>/dev/null || true

# 2. Windows, on the same port once pcscd has let it go.
mkdir -p "$work/win/data"
cp -r "$app_source" "$work/win/app"
cp "$winscard" "$work/win/app/"
settings "Z:${work//\//\\}\\win\\data" >"$work/win/app/velunar.INI"
export WINEDLLOVERRIDES=winscard=n
"$wine" wineboot -i >/dev/null 2>&1 || true
(cd "$work/win/app" && exec "$wine" ./velunar.exe >"$work/win/velunar.log" 2>&1) &
win_app=$!
# The reader's service is the program itself under wine: the card connects once it listens.
"$vcard" --kind thai-t0 >"$work/win/vcard.log" 2>&1 &
card=$!
wait_for_record "$work/win/data/VELUNAR/Data.txt" 600 "$work/win"
sleep 2
import -window root "$shots/windows-main-window.png"

status=0
linux_line=$(sed -n 2p "$work/linux/data/VELUNAR/Data.txt" | tr -d '\r')
win_line=$(sed -n 2p "$work/win/data/VELUNAR/Data.txt" | tr -d '\r')
# Column 1 and 2 are the read's date and time; the last is the photograph's path on that system.
strip_line() { awk -F, '{ $1 = ""; $2 = ""; n = split($NF, p, /[\\\/]/); $NF = p[n]; print }' OFS=, <<<"$1"; }
if [ "$(strip_line "$linux_line")" != "$(strip_line "$win_line")" ]; then
    echo "FAIL: the Data.txt lines differ"
    echo "linux:   $linux_line"
    echo "windows: $win_line"
    status=1
fi
if [ "$(sed -n 1p "$work/linux/data/VELUNAR/Data.txt")" != "$(sed -n 1p "$work/win/data/VELUNAR/Data.txt")" ]; then
    echo "FAIL: the Data.txt headers differ"
    status=1
fi
for photo in "$work"/linux/data/VELUNAR/*.jpg; do
    if ! cmp "$photo" "$work/win/data/VELUNAR/${photo##*/}"; then
        echo "FAIL: the photograph ${photo##*/} differs or is missing"
        status=1
    fi
done
case "$win_line" in
*"Z:"*"\\VELUNAR\\"*.jpg) ;;
*)
    echo "FAIL: the photograph's path is not a Windows path: $win_line"
    status=1
    ;;
esac

# Our winscard.dll is the service inside each process that loads it (one listener on the port), so
# velunar-read.exe reads once the window has gone; the card, left in, connects to it by itself.
kill "$win_app" 2>/dev/null || true
wait "$win_app" 2>/dev/null || true
sleep 2 # the port is free once the process has gone
(cd "$work/win/app" && "$wine" ./velunar-read.exe --wait 20 --photo >"$work/win/card.json" 2>"$work/win/read.log") ||
    { echo "FAIL: velunar-read.exe"; cat "$work/win/read.log"; status=1; }
if ! cmp -s <(tr -d '\r' <"$work/linux/card.json") <(tr -d '\r' <"$work/win/card.json"); then
    echo "FAIL: velunar-read.exe's JSON differs from velunar-read's"
    diff <(tr -d '\r' <"$work/linux/card.json") <(tr -d '\r' <"$work/win/card.json") | head -n 20 || true
    status=1
fi

# A payment card: refused with its box.
kill "$card" 2>/dev/null || true
wait "$card" 2>/dev/null || true
(cd "$work/win/app" && exec "$wine" ./velunar.exe >>"$work/win/velunar.log" 2>&1) &
win_app=$!
"$vcard" --kind visa >"$work/win/visa.log" 2>&1 &
box=""
for _ in $(seq 1 150); do
    box=$(timeout 5 xdotool search --onlyvisible --name '^ข้อผิดพลาด$' 2>/dev/null | head -n 1 || true)
    [ -n "$box" ] && break
    sleep 0.2
done
if [ -z "$box" ]; then
    echo "FAIL: no refusal box for a payment card"
    status=1
else
    import -window root "$shots/windows-refusal-box.png"
fi

kill "$win_app" 2>/dev/null || true
[ "$status" = 0 ] && echo "the Windows program wrote the Linux program's line, photograph and JSON"
exit "$status"
