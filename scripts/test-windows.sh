#!/usr/bin/env bash
# Cross-builds the Qt-free libraries (card, files, config, output) and their unit tests for 64-bit
# Windows with mingw-w64, and runs the tests under wine. Installs the compiler and wine when missing.
# Then the PC/SC binding's tests (winscard_tests) against our own winscard.dll, with the Linux virtual
# card (velunar-vcard, built here for the build machine unless $VELUNAR_VCARD names one) started and
# stopped whenever the test program asks for it on its output.
# Then, where the Windows Qt is cached, the program itself under wine (tests/windows/program_under_wine.sh), its
# web link from Chromium, the extension included (tests/windows/link_under_wine.sh), and its installer
# (tests/windows/installer_under_wine.sh).
# Usage: bash scripts/test-windows.sh [--build-only | --run-only] [build folder, default build/windows-core]
#   --build-only builds everything the tests need and runs nothing (scripts/test.sh does it at low priority
#   while the sanitizer suite runs); --run-only then runs the tests on what is built.
set -euo pipefail

mode=all
case "${1:-}" in
--build-only | --run-only)
    mode=${1#--}
    shift
    ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/windows-core}
wine=/usr/lib/wine/wine64

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
[ -x "$wine" ] || missing+=(wine64)
[ -d /usr/src/googletest ] || missing+=(googletest)
[ -f /usr/include/SimpleIni.h ] || missing+=(libsimpleini-dev)
[ -f /usr/share/publicsuffix/public_suffix_list.dat ] || missing+=(publicsuffix)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v g++ >/dev/null || missing+=(g++)
command -v python3 >/dev/null || missing+=(python3)
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The program and the installer only where the Windows Qt is built already (scripts/build-windows.sh builds it
# once into a cache, about 40 minutes on two cores); the program also needs the Linux build it is compared with
# (scripts/test.sh makes it first).
linux_build=${VELUNAR_LINUX_BUILD:-$root/build/ci}
windows_skip=""
if [ ! -f "$(bash "$root/scripts/windows-qt.sh" --print-prefix)/.complete" ]; then
    windows_skip="its Qt is not built yet (bash scripts/build-windows.sh)"
fi
program_skip=$windows_skip
if [ -z "$program_skip" ] && { [ ! -x "$linux_build/velunar" ] || [ ! -x "$linux_build/tests/fixtures/velunar-vcard" ]; }; then
    program_skip="it is compared with the Linux build in $linux_build"
fi
version=$(sed -n 's/^project(VELUNAR VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
setup_exe=$root/build/windows/velunar-setup-$version.exe

if [ "$mode" != run-only ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DVELUNAR_CORE_ONLY=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build" -j"$(nproc)"
    if [ -z "${VELUNAR_VCARD:-}" ]; then
        cmake -S "$root/tests/windows/vcard" -B "$build/host-vcard" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
        cmake --build "$build/host-vcard" -j"$(nproc)"
    fi
    if [ -z "$windows_skip" ]; then
        if ! bash "$root/scripts/build-windows.sh" >"$build/build-windows.log" 2>&1; then
            tail -n 40 "$build/build-windows.log"
            echo "== the Windows build FAILED"
            exit 1
        fi
    fi
    if [ -z "$program_skip" ]; then
        # The print and Fill Form checks, the form Fill Form types into and the web link's relay, from the same
        # build tree.
        cmake --build "$root/build/windows/build" --target velunar-windows-check velunar-fill-target velunar-link-relay \
            >>"$build/build-windows.log" 2>&1 || { tail -n 40 "$build/build-windows.log"; exit 1; }
    fi
fi
[ "$mode" != build-only ] || exit 0

# Wine's own messages (fixme:, err:) say nothing about our code; the first run makes the prefix (~10 s).
export WINEDEBUG=-all
status=0
for test in card_tests files_tests config_tests output_tests fill_tests peer_tests site_tests; do
    echo "== $test (wine)"
    if ! (cd "$build" && "$wine" "./$test.exe"); then
        echo "== $test FAILED under wine"
        status=1
    fi
done

# The virtual card runs on the Linux side: wine cannot start it.
vcard=${VELUNAR_VCARD:-$build/host-vcard/velunar-vcard}

# vpcd's port unless something listens there already (a pcscd with vpcd): then the next free one.
port=35963
while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    port=$((port + 10))
done

# Acts on the test program's "@vcard insert KIND [OPTIONS]" and "@vcard remove" lines and passes the
# rest through. Ending the card's process closes its connection: the card comes out.
serve_vcard() {
    local line pid=""
    local -a words
    while IFS= read -r line; do
        line=${line%$'\r'}
        case $line in
        "@vcard insert "*)
            [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""; }
            read -r -a words <<<"${line#@vcard insert }"
            "$vcard" --port "$port" --kind "${words[@]}" 2>>"$build/vcard.log" &
            pid=$!
            ;;
        "@vcard remove")
            [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""; }
            ;;
        *) printf '%s\n' "$line" ;;
        esac
    done
    [ -z "$pid" ] || { kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; }
    return 0
}

echo "== winscard_tests (wine, our winscard.dll, virtual card on port $port)"
: >"$build/vcard.log"
set +e
# Beside the program wine still prefers its own stub: the override makes it take ours.
(cd "$build" && VELUNAR_TEST_VCARD_CONTROL=1 VELUNAR_TEST_VPCD_PORT=$port WINEDLLOVERRIDES=winscard=n \
    timeout --kill-after=10 900 "$wine" ./winscard_tests.exe) | serve_vcard
winscard_status=${PIPESTATUS[0]}
set -e
if [ "$winscard_status" -ne 0 ]; then
    echo "== winscard_tests FAILED under wine (the card's own messages: $build/vcard.log)"
    status=1
fi

# The program itself under wine against the Linux program, the same card in both.
if [ -n "$program_skip" ]; then
    echo "== the Windows program is not tested here: $program_skip"
else
    echo "== the Windows program under wine, against the Linux program"
    if [ -z "${DISPLAY:-}" ]; then
        # Fill Form types into the window that has the focus: a window manager gives it.
        source "$root/scripts/x-session.sh"
        start_x_session "$build"
    fi
    if ! timeout --kill-after=10 600 "$root/tests/fixtures/pcsc-ns" "$root/tests/windows/program_under_wine.sh" \
        "$linux_build" "$root/build/windows/VELUNAR" "$build/winscard.dll" "$root/build/windows/screenshots" \
        "$root/build/windows/build"; then
        echo "== the Windows program FAILED under wine"
        status=1
    fi
    if [ ! -d "$root/tests/browser/node_modules/puppeteer-core" ] || [ ! -x /usr/bin/chromium ]; then
        echo "== the Windows program's web link is not tested here: it needs chromium and puppeteer-core (scripts/setup-deps.sh)"
    else
        echo "== the Windows program's web link under wine, from Chromium"
        if ! timeout --kill-after=10 600 "$root/tests/fixtures/pcsc-ns" "$root/tests/windows/link_under_wine.sh" \
            "$linux_build" "$root/build/windows/VELUNAR" "$build/winscard.dll" \
            "$root/build/windows/build/velunar-link-relay.exe"; then
            echo "== the Windows program's web link FAILED under wine"
            status=1
        fi
    fi
fi

# The installer, silent, in a wine prefix of its own.
if [ -n "$windows_skip" ]; then
    echo "== the installer is not tested here: $windows_skip"
else
    echo "== the installer under wine"
    if ! timeout --kill-after=10 600 "$root/tests/windows/installer_under_wine.sh" "$setup_exe"; then
        echo "== the installer FAILED under wine"
        status=1
    fi
fi
exit $status
