#!/usr/bin/env bash
# Builds Qt for 64-bit Windows (mingw-w64) from Debian's own source package, once, into a cache folder
# outside the repository, and prints the folder it installed to. Kept between runs, keyed by the Qt
# version, the compiler and the flags, so a second run costs nothing.
# Usage: bash scripts/windows-qt.sh [--print-prefix]   (VELUNAR_WINDOWS_CACHE overrides the cache folder)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cache=${VELUNAR_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/velunar-windows}
qt_version=6.4.2

# The flags are part of the cache key: a change to them builds Qt again.
qt_flags=(
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF
    -DFEATURE_openssl=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF -DINPUT_opengl=no
    -DFEATURE_direct2d=OFF -DFEATURE_directwrite=OFF -DFEATURE_directwrite3=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF
    -DFEATURE_jpeg=ON -DFEATURE_png=ON -DFEATURE_printsupport=ON -DFEATURE_network=ON
)
compiler=$(x86_64-w64-mingw32-g++-posix --version 2>/dev/null | head -1 || echo none)
key=$(printf '%s\n' "$qt_version" "$compiler" "${qt_flags[@]}" | sha256sum | cut -c1-12)
prefix=$cache/qt-$qt_version-$key

if [ "${1:-}" = --print-prefix ]; then
    echo "$prefix"
    exit 0
fi
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v cmake >/dev/null || missing+=(cmake)
[ -d /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo ] || missing+=(qt6-base-dev qt6-base-dev-tools)
command -v dpkg-source >/dev/null || missing+=(dpkg-dev)
command -v xz >/dev/null || missing+=(xz-utils)
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >&2
fi

# Debian's source for the Qt the host tools come from.
bash "$root/scripts/windows-source.sh" >&2

work=$cache/work-qt-$qt_version-$key
rm -rf "$work"
mkdir -p "$work"
(cd "$work" && apt-get source --download-only qt6-base 2>&1 | tail -3 >&2)
tarball=$(ls "$work"/qt6-base_"$qt_version"*.orig.tar.xz) || { echo "Debian's qt6-base is not $qt_version: the host tools and the source must match" >&2; exit 1; }
mkdir -p "$work/src"
tar -xJf "$tarball" -C "$work/src" --strip-components=1

cmake -S "$work/src" -B "$work/build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-qt.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQt6HostInfo_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo -DCMAKE_INSTALL_PREFIX="$prefix" "${qt_flags[@]}" >"$work/configure.log" 2>&1 ||
    { tail -40 "$work/configure.log" >&2; exit 1; }
cmake --build "$work/build" -j"$(nproc)" >"$work/build.log" 2>&1 || { tail -60 "$work/build.log" >&2; exit 1; }
cmake --install "$work/build" >"$work/install.log" 2>&1
touch "$prefix/.complete"
rm -rf "$work"
echo "$prefix"
