#!/usr/bin/env bash
# The administrator's file where the programs look for it, /etc/xdg/velunar/velunar.INI (a private copy of
# /etc/xdg mounted over it in this namespace): velunar-read reads the reader the administrator named, and no
# other when it is locked; the agent serves the locked port whatever the user's file says; a broken file is
# said and the user's settings apply.
#   managed_settings.sh BUILD_FOLDER SOURCE_FOLDER     (inside pcsc-ns, as root: it mounts)
set -euo pipefail
build="$1"
source="$2"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }
[ -d /etc/xdg ] || { echo "FAIL: this system has no /etc/xdg to stand in for"; exit 1; }

work="$(mktemp -d)"
cleanup() {
    kill -KILL $(jobs -p) 2>/dev/null || true
    umount /etc/xdg 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    for f in "$work"/*.log "$work"/*.out; do [ -f "$f" ] && { echo "--- $f:"; cat "$f"; }; done
    exit 1
}

mkdir -p "$work/xdg"
cp -a /etc/xdg/. "$work/xdg/"
mkdir -p "$work/xdg/velunar"
mount --bind "$work/xdg" /etc/xdg
managed=/etc/xdg/velunar/velunar.INI

pcscd --foreground -c "$build/tests/fixtures/vpcd-reader.conf" >"$work/pcscd.log" 2>&1 &
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
[ -S /run/pcscd/pcscd.comm ] || fail "pcscd did not start"
"$build/tests/fixtures/velunar-vcard" --kind thai-t0 >"$work/vcard.log" 2>&1 &
reader=""
for _ in $(seq 1 100); do
    reader="$("$build/velunar-readers" 2>/dev/null | head -n 1)" && [ -n "$reader" ] && break
    sleep 0.1
done
[ -n "$reader" ] || fail "no reader appeared"

# Runs velunar-read; prints its status, keeps its output and its standard error.
read_card() {
    local status=0
    "$build/velunar-read" --wait 20 "$@" >"$work/read.out" 2>"$work/read.log" || status=$?
    echo "$status"
}

# The example the package installs is taken whole, commented out as it is and with every line in use.
for example in commented uncommented; do
    if [ "$example" = commented ]; then
        cp "$source/packaging/velunar-managed.INI" "$managed"
    else
        sed -e 's/^;\([A-Z[]\)/\1/' -e 's/^READER=$/READER='"$reader"'/' "$source/packaging/velunar-managed.INI" >"$managed"
        grep -qx "CONFIG=PATH,LOGSTYLE" "$managed" || fail "the example's lines were not taken into use"
    fi
    status="$(read_card)"
    [ "$status" = 0 ] || fail "velunar-read with the $example example ended with $status"
    if grep -qF "administrator" "$work/read.log"; then
        fail "the $example example was set aside"
    fi
done

# A reader the administrator locked is the one read, and no other can be named.
printf '[CONFIG]\r\nREADER=Counter 7 reader\r\n[LOCKED]\r\nCONFIG=READER\r\n' >"$managed"
status="$(read_card)"
[ "$status" = 2 ] && grep -qF 'no card reader named "Counter 7 reader"' "$work/read.log" ||
    fail "velunar-read did not look for the administrator's reader (status $status)"
status="$(read_card --reader "$reader")"
[ "$status" = 1 ] && grep -qF 'the administrator allows only the reader "Counter 7 reader"' "$work/read.log" ||
    fail "velunar-read read another reader than the locked one (status $status)"

# The administrator's reader, not locked: read when none is named.
printf '[CONFIG]\r\nREADER=%s\r\n' "$reader" >"$managed"
status="$(read_card)"
[ "$status" = 0 ] && grep -qF '"cid"' "$work/read.out" || fail "velunar-read did not read the administrator's reader"

# A broken file: said on standard error, and the card is read as if there were none.
printf '[CONFIG]\r\nREADER=Counter 7 reader\r\n[LOCKED]\r\nCONFIG=READR\r\n' >"$managed"
status="$(read_card)"
[ "$status" = 0 ] || fail "velunar-read did not read with the administrator's file set aside (status $status)"
grep -qF "the administrator's settings were not used: $managed: line 4: \"READR\" is not a key of [CONFIG]" \
    "$work/read.log" || fail "velunar-read did not say why the administrator's file was set aside"

# A file another account could have written speaks for no administrator.
printf '[CONFIG]\r\nREADER=Counter 7 reader\r\n[LOCKED]\r\nCONFIG=READER\r\n' >"$managed"
chmod o+w "$managed"
status="$(read_card)"
[ "$status" = 0 ] || fail "velunar-read did not read with a file others may write set aside (status $status)"
grep -qF "the administrator's settings were not used: $managed: not the administrator's: the file may be written by other accounts than root" \
    "$work/read.log" || fail "velunar-read took, or did not say why it set aside, a file others may write"
chmod o-w "$managed"

# The agent: the administrator's port is locked, the user's file names another.
printf '[API]\r\nENABLED=1\r\nPORT=38411\r\n[CONFIG]\r\nPATH=%s\r\n' "$work" >"$work/velunar.INI"
run_agent() {
    env -u DISPLAY -u WAYLAND_DISPLAY "$build/velunar" --agent --settings "$work/velunar.INI" 2>"$work/agent.log" &
    local agent=$!
    for _ in $(seq 1 200); do
        grep -qF "web link ready" "$work/agent.log" && break
        kill -0 "$agent" 2>/dev/null || fail "the agent ended"
        sleep 0.1
    done
    kill -TERM "$agent"
    wait "$agent" || true
}
printf '[API]\r\nPORT=38512\r\n[LOCKED]\r\nAPI=PORT\r\n' >"$managed"
run_agent
grep -qF "web link ready on 127.0.0.1:38512" "$work/agent.log" || fail "the agent did not serve the locked port"

printf '[API]\r\nPORT=38512\r\n[LOCKED\r\n' >"$managed"
run_agent
grep -qF "web link ready on 127.0.0.1:38411" "$work/agent.log" || fail "the agent did not fall back to the user's port"
grep -qF "the administrator's settings were not used, the user's apply: $managed: line 3" "$work/agent.log" ||
    fail "the agent did not say why the administrator's file was set aside"
echo "managed settings: velunar-read and the agent take the administrator's file, and say when they cannot"
