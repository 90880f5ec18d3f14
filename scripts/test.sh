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
source "$here/scripts/x-session.sh"
start_x_session "build/$preset"

ctest --test-dir "build/$preset" --output-on-failure -j"$(nproc)" --timeout 300
