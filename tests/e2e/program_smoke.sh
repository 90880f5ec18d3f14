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
app=""
# Each step says when it is done, so that a run cut short shows how far it came.
step() { echo "[${SECONDS} s] $*"; }
# What the program was doing, and what was on the screen, when a step gave up.
dump_state() {
    echo "-- the screen's windows:"
    timeout 10 xwininfo -root -tree 2>&1 | grep -F "\"" | head -40 || true
    if [ -n "$app" ] && kill -0 "$app" 2>/dev/null; then
        echo "-- the program's threads:"
        for t in /proc/"$app"/task/*; do echo "$(cat "$t/comm") $(cat "$t/wchan" 2>/dev/null)"; done
        timeout 30 gdb -p "$app" -batch -ex "thread apply all bt 12" 2>/dev/null | grep -E "^#|^Thread" | head -80 || true
    fi
    echo "-- the program printed:"
    cat "$work/velunar.log" 2>/dev/null || true
}
fail() {
    echo "FAIL: $*"
    dump_state
    exit 1
}
# Every wait below ends well before the test's own time limit, with the state of things, instead of being killed
# silently.
give_up_at=$((SECONDS + 150))
in_time() { [ "$SECONDS" -lt "$give_up_at" ]; }
# A step that fails without its own message says where, and what the program printed.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"; dump_state' ERR
mkdir -p "$shots" "$work/app"
cp "$build/velunar" "$work/app/velunar"
# Settings beside the relocated binary: loaded at start, written back on a confirmed close.
printf '[MAIN]\r\nAUTORUN=1\r\n[CONFIG]\r\nREMARK=smoke remark\r\nCUST3=1\r\nCUST3TXT=gate 3\r\n' >"$work/app/velunar.INI"

pcscd --foreground -c "$build/tests/fixtures/vpcd-reader.conf" >"$work/pcscd.log" 2>&1 &
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
[ -S /run/pcscd/pcscd.comm ] || { echo "FAIL: pcscd did not start"; cat "$work/pcscd.log"; exit 1; }
"$build/tests/fixtures/velunar-vcard" --kind thai-t0 --insert-after 1 >"$work/vcard.log" 2>&1 &

cd "$work/app"
VELUNAR_NO_SPLASH=1 ./velunar >"$work/velunar.log" 2>&1 &
app=$!
step "program started"

caption="VELUNAR 2.1 : โปรแกรมอ่านบัตรประชาชนไทย"
# The card goes in after 1 s; in Automatic mode the program announces it and reads it.
for _ in $(seq 1 300); do
    grep -qF "the reader sent the first command" "$work/vcard.log" && break
    kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended"; cat "$work/velunar.log"; exit 1; }
    sleep 0.1
done
grep -qF "the reader sent the first command" "$work/vcard.log" ||
    { cat "$work/vcard.log"; fail "the program never read the card"; }
step "the card is being read"

# A busy machine may still be mapping the window: look until one with the caption can be captured.
window=""
while in_time; do
    for w in $(timeout 5 xdotool search --all --pid "$app" --onlyvisible --name "^${caption}\$" 2>/dev/null); do
        if [ "$(timeout 5 xdotool getwindowname "$w" 2>/dev/null)" = "$caption" ] &&
            MAGICK_THREAD_LIMIT=1 timeout 10 import -silent -window "$w" "$shots/program-window.png" 2>/dev/null; then
            window="$w"
            break 2
        fi
    done
    kill -0 "$app" 2>/dev/null || { echo "FAIL: the program ended"; cat "$work/velunar.log"; exit 1; }
    sleep 0.5
done
[ -n "$window" ] || fail "no window titled '$caption' could be captured"
step "window $window captured in $shots/program-window.png"

# The mapped confirmation box, not an earlier one that is hidden but not yet destroyed
# (xdotool would activate that one and the keys would go nowhere).
find_confirm() {
    local w
    for _ in $(seq 1 24); do
        in_time || return 1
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
        in_time || break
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
confirm="$(ask_close)" || fail "closing did not ask for confirmation"
step "closing asks first"
press_in "$confirm" Return || fail "the confirmation box never took the keys"
# The box goes once the answer is taken (hidden or destroyed); a second close below must ask again.
for _ in $(seq 1 100); do
    timeout 5 xwininfo -id "$confirm" 2>/dev/null | grep -qF "IsViewable" || break
    sleep 0.1
done
if timeout 5 xwininfo -id "$confirm" 2>/dev/null | grep -qF "IsViewable"; then
    fail "the confirmation box stayed after its default answer"
fi
kill -0 "$app" 2>/dev/null || { echo "FAIL: the default answer closed the program"; exit 1; }
step "still running after the default answer"

# Now "ใช่": Tab moves from the default button to it, Space presses it; the program ends.
confirm="$(ask_close "$confirm")" || fail "the second close did not ask"
press_in "$confirm" Tab space || fail "the second confirmation box never took the keys"
for _ in $(seq 1 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if kill -0 "$app" 2>/dev/null; then
    fail "confirming did not close the program"
fi

ini="$(tr -d '\r' <"$work/app/velunar.INI")"
for expected in "AUTORUN=1" "REMARK=smoke remark" "CUST3=1" "CUST3TXT=gate 3" "AUTOSAVE=0"; do
    grep -qxF "$expected" <<<"$ini" || { echo "FAIL: the settings beside the program lack '$expected':"; echo "$ini"; exit 1; }
done
step "settings read from and written back beside the relocated program"
echo "program smoke: ok"
