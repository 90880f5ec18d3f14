#!/usr/bin/env bash
# The real program binary, copied to a folder of its own (it must be relocatable), under
# X with a private pcscd, the virtual reader and a demo card: its window appears with
# its caption, a screenshot is kept, and closing it asks first, with "No" as the
# default answer. Runs inside pcsc-ns.
set -euo pipefail
build="$1"
shots="$2"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY" >&2; exit 1; }

work="$(mktemp -d)"
trap 'kill -KILL $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
# A step that fails without its own message says where, and what the program printed.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"; cat "$work/velunar.log" 2>/dev/null' ERR
mkdir -p "$shots" "$work/app"
cp "$build/velunar" "$work/app/velunar"
# Settings beside the relocated binary: loaded at start, written back on a confirmed close.
printf '[MAIN]\r\nAUTORUN=1\r\n[CONFIG]\r\nREMARK=smoke remark\r\nCUST3=1\r\nCUST3TXT=gate 3\r\n' >"$work/app/velunar.INI"

pcscd --foreground -c "$build/tests/fixtures/vpcd-reader.conf" >"$work/pcscd.log" 2>&1 &
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
"$build/tests/fixtures/velunar-vcard" --kind thai-t0 --insert-after 1 >"$work/vcard.log" 2>&1 &

cd "$work/app"
VELUNAR_NO_SPLASH=1 ./velunar >"$work/velunar.log" 2>&1 &
app=$!

caption="VELUNAR 2.1 : โปรแกรมอ่านบัตรประชาชนไทย"
# The card goes in after 1 s; in Automatic mode the program announces it and reads it.
for _ in $(seq 1 300); do
    grep -qF "the reader sent the first command" "$work/vcard.log" && break
    kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended"; cat "$work/velunar.log"; exit 1; }
    sleep 0.1
done
grep -qF "the reader sent the first command" "$work/vcard.log" ||
    { echo "FAIL: the program never read the card"; cat "$work/vcard.log" "$work/velunar.log"; exit 1; }

# A busy machine may still be mapping the window: look until one with the caption can be captured.
window=""
for _ in $(seq 1 40); do
    for w in $(timeout 5 xdotool search --all --pid "$app" --onlyvisible --name "^${caption}\$" 2>/dev/null); do
        if [ "$(timeout 5 xdotool getwindowname "$w" 2>/dev/null)" = "$caption" ] &&
            timeout 10 import -window "$w" "$shots/program-window.png" 2>/dev/null; then
            window="$w"
            break 2
        fi
    done
    kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended"; cat "$work/velunar.log"; exit 1; }
    sleep 0.5
done
[ -n "$window" ] || { echo "FAIL: no window titled '$caption' could be captured"; exit 1; }
echo "window $window captured in $shots/program-window.png"

# The mapped confirmation box, not an earlier one that is hidden but not yet destroyed
# (xdotool would activate that one and the keys would go nowhere).
find_confirm() {
    local w
    for _ in $(seq 1 24); do
        w="$(timeout 5 xdotool search --all --pid "$app" --onlyvisible --name '^Please Confirm$' 2>/dev/null | tail -n 1)"
        [ -n "$w" ] && [ "$w" != "${1:-}" ] && { echo "$w"; return 0; }
        sleep 0.25
    done
    return 1
}

# Sends keys to window $1 once it has the keyboard focus. A box just mapped may still be
# waiting for the window manager (slow under sanitizers): ask for it until it has it.
press_in() {
    local w="$1"
    shift
    for _ in $(seq 1 40); do
        if [ "$(timeout 5 xdotool getwindowfocus 2>/dev/null)" = "$w" ]; then
            timeout 10 xdotool key --clearmodifiers "$@"
            return
        fi
        timeout 5 xdotool windowactivate "$w" 2>/dev/null || true
        sleep 0.25
    done
    echo "window $w never took the focus" >&2
    return 1
}

# Asks the window to close (Alt+F4; a busy machine may lose the key, so up to three
# times) and prints the confirmation box that comes up.
ask_close() {
    local w
    for _ in 1 2 3; do
        # Looked up afresh: the program may have replaced its native window since.
        window="$(timeout 5 xdotool search --all --pid "$app" --onlyvisible --name "^${caption}\$" 2>/dev/null | tail -n 1)"
        press_in "$window" alt+F4 || timeout 10 xdotool windowclose "$window" || true
        w="$(find_confirm "${1:-}")" && { echo "$w"; return 0; }
        echo "no confirmation yet; asking again" >&2
    done
    return 1
}

# Closing asks first; the default answer keeps the program running.
confirm="$(ask_close)" || { echo "FAIL: closing did not ask for confirmation"; exit 1; }
press_in "$confirm" Return
# The box goes once the answer is taken (hidden or destroyed); a second close below must ask again.
for _ in $(seq 1 100); do
    timeout 5 xwininfo -id "$confirm" 2>/dev/null | grep -qF "IsViewable" || break
    sleep 0.1
done
if timeout 5 xwininfo -id "$confirm" 2>/dev/null | grep -qF "IsViewable"; then
    echo "FAIL: the confirmation box stayed after its default answer"
    exit 1
fi
kill -0 "$app" 2>/dev/null || { echo "FAIL: the default answer closed the program"; exit 1; }
echo "still running after the default answer"

# Now "ใช่": Tab moves from the default button to it, Space presses it; the program ends.
confirm="$(ask_close "$confirm")" || { echo "FAIL: the second close did not ask"; exit 1; }
press_in "$confirm" Tab space
for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
    echo "FAIL: confirming did not close the program; its windows:"
    for w in $(timeout 5 xdotool search --onlyvisible --pid "$app" 2>/dev/null); do timeout 5 xdotool getwindowname "$w"; done
    echo "its threads:"
    for t in /proc/"$app"/task/*; do echo "$(cat "$t/comm") $(cat "$t/wchan" 2>/dev/null)"; done
    gdb -p "$app" -batch -ex "thread apply all bt 8" 2>/dev/null | grep -E "^#|^Thread" | head -60 || true
    cat "$work/velunar.log"
    exit 1
fi

ini="$(tr -d '\r' <"$work/app/velunar.INI")"
for expected in "AUTORUN=1" "REMARK=smoke remark" "CUST3=1" "CUST3TXT=gate 3" "AUTOSAVE=0"; do
    grep -qxF "$expected" <<<"$ini" || { echo "FAIL: the settings beside the program lack '$expected':"; echo "$ini"; exit 1; }
done
echo "settings read from and written back beside the relocated program"
echo "program smoke: ok"
