#!/usr/bin/env bash
# Builds VELUNAR and runs every test: unit, integration (private pcscd + virtual card)
# and end-to-end (the program under Xvfb). Starts and stops everything it needs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

bash scripts/setup-deps.sh

preset=ci
cmake --preset "$preset" >/dev/null
# Every C++ file in the clang-format layout (`cmake --build build/ci --target format` fixes it).
cmake --build "build/$preset" --target format-check
cmake --build "build/$preset" -j"$(nproc)"

# The fuzz targets (card images, a card's answers, the settings file and its [API] section, the page template drawn
# by librsvg and by our own renderer, the web link's input and its server's conversations): clang + libFuzzer with
# ASan/UBSan in their own build, each replaying its seeds and reproducers whole, then fuzzing for 30 s.
bash scripts/fuzz.sh 30

export LANG=C.UTF-8
export LC_ALL=C.UTF-8

# One X server with a window manager for the tests that need a real display.
source "$here/scripts/x-session.sh"
start_x_session "build/$preset"

# The second build, for the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# compiles at low priority while the first suite runs: those tests mostly wait on timers
# and the card reader's polling, and keep first call on the processors.
cmake --preset asan >/dev/null
nice -n 19 cmake --build build/asan -j"$(nproc)" >build/asan-build.log 2>&1 &
asan_build=$!

status=0
ctest --test-dir "build/$preset" --output-on-failure -j"$(nproc)" --timeout 300 || status=$?

if ! wait "$asan_build"; then
    tail -n 50 build/asan-build.log >&2
    echo "the sanitizer build failed" >&2
    exit 1
fi
[ "$status" = 0 ] || exit "$status"

echo "== the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer (${SECONDS} s in)"
# Meanwhile the Windows build (mingw-w64; the program too where its Qt is cached) compiles at low priority,
# as the sanitizer build did beside the first suite.
nice -n 19 bash "$here/scripts/test-windows.sh" --build-only >build/windows-build.log 2>&1 &
windows_build=$!
asan_status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
    LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j"$(nproc)" --timeout 600 || asan_status=$?
if [ "$asan_status" != 0 ]; then
    kill -- "$windows_build" 2>/dev/null || true
    exit "$asan_status"
fi
if ! wait "$windows_build"; then
    tail -n 50 build/windows-build.log >&2
    echo "the Windows build failed" >&2
    exit 1
fi

# The Windows build's tests under wine (cross-built with mingw-w64; installs both when missing).
echo "== the Windows build under wine (${SECONDS} s in)"
bash "$here/scripts/test-windows.sh" --run-only
echo "== all passed in ${SECONDS} s"
