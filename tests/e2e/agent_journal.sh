#!/usr/bin/env bash
# The headless agent's log (what journald keeps) with a data folder it cannot write: it says that the log line
# and the photograph failed, and holds nothing of the card (the demo card's citizen number, names, dates). A
# second agent on the same port ends at once with the status the unit file names in RestartPreventExitStatus=.
#   agent_journal.sh BUILD_FOLDER DEMO_CARD_JSON      (inside pcsc-ns, as root: it mounts)
set -euo pipefail
build="$1"
card_json="$2"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }

work="$(mktemp -d)"
cleanup() {
    kill -KILL $(jobs -p) 2>/dev/null || true
    umount "$work/data/VELUNAR" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    echo "--- agent log:"
    cat "$work/agent.log" 2>/dev/null || true
    exit 1
}

# A free loopback port for the link (this namespace has its own loopback).
port=38411
mkdir -p "$work/data/VELUNAR"
chmod 0700 "$work/data/VELUNAR"
printf '[MAIN]\r\nAUTOSAVE=1\r\nPICTURE=1\r\n[CONFIG]\r\nPATH=%s\r\nREADDELAY=0\r\nPHOTODELAY=0\r\n[API]\r\nPORT=%s\r\n' \
    "$work/data" "$port" >"$work/velunar.INI"
# The folder is ours and passes every check; only the file system refuses, as a full or read-only disk would.
mount --bind "$work/data/VELUNAR" "$work/data/VELUNAR"
mount -o remount,bind,ro "$work/data/VELUNAR"

pcscd --foreground -c "$build/tests/fixtures/vpcd-reader.conf" >"$work/pcscd.log" 2>&1 &
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done

env -u DISPLAY -u WAYLAND_DISPLAY "$build/velunar" --agent --settings "$work/velunar.INI" 2>"$work/agent.log" &
agent=$!
for _ in $(seq 1 200); do
    grep -qF "web link ready" "$work/agent.log" && break
    kill -0 "$agent" 2>/dev/null || fail "the agent ended"
    sleep 0.1
done
"$build/tests/fixtures/velunar-vcard" --kind thai-t0 >"$work/vcard.log" 2>&1 &
for _ in $(seq 1 300); do
    grep -qF "Save picture failed" "$work/agent.log" && break
    kill -0 "$agent" 2>/dev/null || fail "the agent ended"
    sleep 0.1
done

log="$(cat "$work/agent.log")"
grep -qF "Save picture failed: cannot open file \"$work/data/VELUNAR/[file]\": Read-only file system" <<<"$log" ||
    fail "the log does not say that the photograph failed, naming the data folder only"
grep -qF "Cannot create file \"$work/data/VELUNAR/Data.txt\": Read-only file system" <<<"$log" ||
    fail "the log does not say that the log line failed"
# Every text of the card that the agent could have logged.
cid="$(sed -n 's/.*"cid": *"\([0-9]*\)".*/\1/p' "$card_json")"
[ -n "$cid" ] || fail "no citizen number in $card_json"
for text in "$cid" Thotsop Tuayang ทดสอบ ตัวอย่าง 25320815 1037-03-12345678; do
    if grep -qF -- "$text" <<<"$log"; then
        fail "the agent's log holds the card's \"$text\""
    fi
done

# The port is taken by the first agent: the second ends with the status that stops systemd restarting it.
unit="$build/packaging/velunar-agent.service"
port_taken_status="$(sed -n 's/^RestartPreventExitStatus=\([0-9]*\)$/\1/p' "$unit")"
[ -n "$port_taken_status" ] || fail "$unit names no RestartPreventExitStatus="
status=0
env -u DISPLAY -u WAYLAND_DISPLAY "$build/velunar" --agent --settings "$work/velunar.INI" 2>"$work/second.log" ||
    status=$?
[ "$status" = "$port_taken_status" ] || fail "a second agent on a taken port ended with $status, not $port_taken_status"
grep -qF "port $port cannot be used" "$work/second.log" || fail "the second agent does not say why it ended"
kill -0 "$agent" 2>/dev/null || fail "the first agent ended"

kill -TERM "$agent"
status=0
wait "$agent" || status=$?
[ "$status" = 0 ] || fail "SIGTERM ended the agent with $status"
echo "agent journal: the failures are logged without the card's texts; a taken port ends with $port_taken_status"
