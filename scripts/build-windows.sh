#!/usr/bin/env bash
# Cross-builds VELUNAR for 64-bit Windows on Debian 12: installs its tools (mingw-w64, wine, NSIS), builds
# Qt and the C libraries from Debian's source packages once into a cache folder outside the repository
# (scripts/windows-qt.sh, scripts/windows-libs.sh; about 40 minutes the first time on two cores), then
# builds the program into build/windows/VELUNAR/ (velunar.exe, velunar-read.exe, the page template, the Qt
# DLLs and plugins beside them, the browser extension's folder and page) and the installer
# build/windows/velunar-setup-<version>.exe.
# Usage: bash scripts/build-windows.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/build/windows
triple=x86_64-w64-mingw32

missing=()
command -v $triple-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64-posix)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
command -v makensis >/dev/null || missing+=(nsis)
command -v ninja >/dev/null || missing+=(ninja-build)
command -v cmake >/dev/null || missing+=(cmake)
command -v pkg-config >/dev/null || missing+=(pkg-config)
[ -d /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo ] || missing+=(qt6-base-dev qt6-base-dev-tools)
if [ ${#missing[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

qt=$(bash "$root/scripts/windows-qt.sh")
libs=$(bash "$root/scripts/windows-libs.sh")
version=$(sed -n 's/^project(VELUNAR VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")

mkdir -p "$out"
# pkg-config answers for the Windows libraries only, never the build machine's.
export PKG_CONFIG_LIBDIR=$libs/lib/pkgconfig
export PKG_CONFIG_PATH=
cmake -S "$root" -B "$out/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-qt.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DVELUNAR_TESTS=OFF -DVELUNAR_WERROR=OFF \
    -DVELUNAR_WINDOWS_QT="$qt" -DVELUNAR_WINDOWS_LIBS="$libs" -DCMAKE_PREFIX_PATH="$qt;$libs" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DQt6HostInfo_DIR=/usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo >"$out/configure.log" 2>&1 ||
    { tail -40 "$out/configure.log" >&2; exit 1; }
cmake --build "$out/build" -j"$(nproc)" --target velunar velunar-read

# The program folder: what it needs beside itself, nothing else.
app=$out/VELUNAR
rm -rf "$app"
mkdir -p "$app"
cp "$out/build/velunar.exe" "$out/build/velunar-read.exe" "$app/"
cp "$root/src/report/rep01.svg" "$app/"
cp "$root/LICENSE" "$app/LICENSE.txt"
# The browser extension as it is in the sources (no build step), its page and the policy examples beside it.
cp -r "$root/web/extension" "$app/extension"
cp "$root/packaging/windows/browser-extension.html" "$root/packaging/windows/browser-sites-example.json" "$app/"
sed 's/$/\r/' "$root/packaging/windows/browser-policy-example.reg" >"$app/browser-policy-example.reg"
for module in Core Gui Widgets PrintSupport; do
    cp "$qt/bin/Qt6$module.dll" "$app/"
done
for plugin in platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qjpeg.dll imageformats/qico.dll \
    imageformats/qgif.dll; do
    if [ -f "$qt/plugins/$plugin" ]; then
        mkdir -p "$app/$(dirname "$plugin")"
        cp "$qt/plugins/$plugin" "$app/$plugin"
    fi
done
[ -f "$app/platforms/qwindows.dll" ] || { echo "Qt's Windows platform plugin is missing" >&2; exit 1; }
# The compiler's run-time DLLs, shared by Qt and the program.
gcc_dir=$(dirname "$($triple-g++-posix -print-libgcc-file-name)")
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do
    cp "$gcc_dir/$dll" "$app/"
done
cp "/usr/$triple/lib/libwinpthread-1.dll" "$app/"
# Stripped: the symbols are not shipped (the Qt DLLs shrink to a third).
$triple-strip --strip-unneeded "$app"/*.exe "$app"/*.dll "$app"/*/*.dll

# The installer; its uninstaller removes exactly the files put there (not the settings file beside them).
list=$out/uninstall-files.nsh
(
    cd "$app"
    find . -type f | sed 's|^\./||; s|/|\\|g' | sort | sed 's|^|    Delete "$INSTDIR\\|; s|$|"|'
    find . -mindepth 1 -type d | sed 's|^\./||; s|/|\\|g' | sort -r | sed 's|^|    RMDir "$INSTDIR\\|; s|$|"|'
) >"$list"
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DSOURCE="$app" -DFILELIST="$list" \
    -DOUTFILE="$out/velunar-setup-$version.exe" "$root/packaging/windows/velunar.nsi"
echo "$out/velunar-setup-$version.exe"
