#!/usr/bin/env bash
# Cross-builds the Qt-free libraries (card, files, config, output) and their unit tests for 64-bit
# Windows with mingw-w64, and runs the tests under wine. Installs the compiler and wine when missing.
# Usage: bash scripts/test-windows.sh [build folder, default build/windows-core]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows-core}
wine=/usr/lib/wine/wine64

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
[ -x "$wine" ] || missing+=(wine64)
[ -d /usr/src/googletest ] || missing+=(googletest)
[ -f /usr/include/SimpleIni.h ] || missing+=(libsimpleini-dev)
command -v ninja >/dev/null || missing+=(ninja-build)
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DVELUNAR_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)"

# Wine's own messages (fixme:, err:) say nothing about our code; the first run makes the prefix (~10 s).
export WINEDEBUG=-all
status=0
for test in card_tests files_tests config_tests output_tests; do
    echo "== $test (wine)"
    if ! (cd "$build" && "$wine" "./$test.exe"); then
        echo "== $test FAILED under wine"
        status=1
    fi
done
exit $status
