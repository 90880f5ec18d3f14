#!/usr/bin/env bash
# Builds VELUNAR and runs it. With a card reader on the system's smart-card service it
# just runs the program; without one it runs the program against a private service with
# a virtual reader and inserts a demo card (synthetic data) a few seconds after start.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup-deps.sh

cmake --preset dev >/dev/null
cmake --build build/dev -j"$(nproc)" --target velunar velunar-readers velunar-vcard

export LANG="${LANG:-C.UTF-8}"
case "$LANG" in *UTF-8* | *utf8*) ;; *) export LANG=C.UTF-8 ;; esac

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "VELUNAR is a desktop program: run this from a graphical session (DISPLAY is not set)." >&2
    exit 1
fi

if readers="$(build/dev/velunar-readers)"; then
    echo "Card reader(s) found: ${readers//$'\n'/, }"
    exec build/dev/velunar
fi

echo "No card reader found: starting a private smart-card service with a virtual reader;"
echo "a demo card (synthetic data) is inserted a few seconds after start."
exec tests/fixtures/pcsc-ns bash scripts/demo-inside.sh "$here/build/dev"
