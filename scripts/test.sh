#!/usr/bin/env bash
# Builds VELUNAR and runs every test: unit, integration (private pcscd + virtual card)
# and end-to-end (the program under Xvfb). Starts and stops everything it needs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup-deps.sh

preset=ci
cmake --preset "$preset" >/dev/null
cmake --build "build/$preset" -j"$(nproc)"

# The card-image fuzzer: clang + libFuzzer with ASan/UBSan in its own build, about a minute.
bash scripts/fuzz.sh 60

export LANG=C.UTF-8
export LC_ALL=C.UTF-8

# One X server with a window manager for the tests that need a real display.
display=""
for n in $(seq 90 130); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >"build/$preset/xvfb.log" 2>&1 &
xvfb_pid=$!
cleanup() {
    [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
}
trap cleanup EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY="$display"
openbox >"build/$preset/openbox.log" 2>&1 &
wm_pid=$!

ctest --test-dir "build/$preset" --output-on-failure -j"$(nproc)" --timeout 300
