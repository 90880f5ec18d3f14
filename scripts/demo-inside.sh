#!/usr/bin/env bash
# Runs inside pcsc-ns (a private /run/pcscd and loopback): a private pcscd with the
# virtual reader, the demo card, and the program. Everything ends with the program.
set -euo pipefail
build="$1"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "demo-inside.sh must run inside pcsc-ns" >&2; exit 1; }

log="$(mktemp -d)"
pcscd --foreground -c "$build/tests/fixtures/vpcd-reader.conf" >"$log/pcscd.log" 2>&1 &
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done

"$build/tests/fixtures/velunar-vcard" --kind thai-t0 --insert-after 4 >"$log/vcard.log" 2>&1 &
"$build/velunar"
