#!/usr/bin/env bash
# Installs what building, running and testing VELUNAR needs on Debian 12 (as root).
# Safe to run again: it only asks apt when something is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git
    qt6-base-dev libboost1.81-dev libgl-dev libgtest-dev libqt6svg6
    pcscd libpcsclite-dev libpcsclite1 vsmartcard-vpcd
    iproute2 util-linux procps
    xvfb openbox xdotool x11-utils imagemagick
    fonts-thai-tlwg libthai0
    libsimpleini-dev libqrencode-dev zbar-tools publicsuffix
    librsvg2-dev libcairo2-dev libcups2-dev libxml2-dev poppler-utils ghostscript
    libxtst-dev libx11-dev trayer zenity dbus-daemon xclip at-spi2-core python3-pyatspi
    cups-daemon cups-client printer-driver-cups-pdf
    clang libclang-rt-14-dev clang-format
    dpkg-dev file binutils desktop-file-utils appstream libxml2-utils
    chromium firefox-esr
)
# The browser test's driver comes from npm; Debian's own Node.js serves where the machine has none.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ "${#missing[@]}" -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages: ${missing[*]} — run this as root (or with sudo)." >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt-get -o DPkg::Lock::Timeout=600 update -q
    apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
fi

# The virtual reader's package registers itself with the system's smart-card service;
# a user's real reader would then sit behind two virtual ones. Our demo and tests run
# their own service with their own reader list instead.
if [ -e /etc/reader.conf.d/vpcd ] && [ "$(id -u)" -eq 0 ]; then
    rm -f /etc/reader.conf.d/vpcd
fi

# The browser test drives Debian's chromium through puppeteer-core, installed into the project's own
# folder from its lock file (it downloads no browser), with web-ext for the extension's lint. Installed again
# only when the lock file changes.
browser_tests="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tests/browser"
stamp="$browser_tests/node_modules/.velunar-lock"
lock_sum="$(sha256sum "$browser_tests/package-lock.json" | cut -d' ' -f1)"
if [ "$(cat "$stamp" 2>/dev/null)" != "$lock_sum" ]; then
    (cd "$browser_tests" && npm ci --no-audit --no-fund --loglevel=error)
    echo "$lock_sum" >"$stamp"
fi
