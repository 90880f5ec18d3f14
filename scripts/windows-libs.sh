#!/usr/bin/env bash
# Builds the C libraries the Windows program links statically (libxml2 for the page template,
# libqrencode for the QR code) from Debian's own source packages, once, into a cache folder outside
# the repository, and prints the folder they were installed to.
# Usage: bash scripts/windows-libs.sh [--print-prefix]   (VELUNAR_WINDOWS_CACHE overrides the cache folder)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VELUNAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velunar-windows}

libxml2_flags=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
    -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF
    -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF
    -DLIBXML2_WITH_ICU=OFF -DLIBXML2_WITH_THREADS=ON
)
qrencode_flags=(-DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DWITH_TOOLS=NO -DWITH_TESTS=NO)
compiler=$(x86_64-w64-mingw32-gcc-posix --version 2>/dev/null | head -1 || echo none)
key=$(printf '%s\n' "$compiler" libxml2 "${libxml2_flags[@]}" qrencode "${qrencode_flags[@]}" | sha256sum | cut -c1-12)
prefix=$cache/libs-$key

if [ "${1:-}" = --print-prefix ] || [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

missing=()
command -v x86_64-w64-mingw32-gcc-posix >/dev/null || missing+=(gcc-mingw-w64-x86-64-posix)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v cmake >/dev/null || missing+=(cmake)
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi
bash "$root/scripts/windows-source.sh" >&2

work=$cache/work-libs-$key
rm -rf "$work"
mkdir -p "$work"
# Debian's source packages: only the upstream tarball is needed (the Debian changes are packaging).
build_package() {
    local package=$1
    shift
    # The archive may lack the Debian part of a package (qrencode's answers 404); the upstream tarball is enough.
    (cd "$work" && apt-get source --download-only "$package" >"$work/$package-download.log" 2>&1) || true
    local tarball
    tarball=$(ls "$work/${package}_"*.orig.tar.* 2>/dev/null | head -1)
    [ -n "$tarball" ] || { cat "$work/$package-download.log" >&2; echo "no source of $package" >&2; exit 1; }
    mkdir -p "$work/$package"
    tar -xf "$tarball" -C "$work/$package" --strip-components=1
    cmake -S "$work/$package" -B "$work/$package-build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-qt.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" "$@" \
        >"$work/$package-configure.log" 2>&1 || { tail -30 "$work/$package-configure.log" >&2; exit 1; }
    cmake --build "$work/$package-build" -j"$(nproc)" >"$work/$package-build.log" 2>&1 ||
        { tail -40 "$work/$package-build.log" >&2; exit 1; }
    cmake --install "$work/$package-build" >/dev/null
}
build_package libxml2 "${libxml2_flags[@]}"
build_package qrencode "${qrencode_flags[@]}"
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
