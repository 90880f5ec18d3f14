#!/usr/bin/env bash
# The Debian package of this build tree: its Depends cover every library the program links and the one it
# opens at run time; unpacked into a fresh folder it has the program, its page, a valid desktop entry with an
# icon and valid metainfo; and the unpacked program, run from a folder of its own, reads the virtual card and
# logs it. Runs inside pcsc-ns.
# Usage: package_test.sh BUILD_DIR SOURCE_DIR PORT_TAKEN_STATUS
set -euo pipefail
# No pipeline here may stop reading early (head, awk's exit): under pipefail the writer's SIGPIPE fails it.
build="$1"
source="$2"
# The agent's exit status when the link's port is taken (VELUNAR_AGENT_PORT_TAKEN_STATUS in CMake).
port_taken_status="$3"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY" >&2; exit 1; }

work="$(mktemp -d)"
trap 'kill -KILL $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*"
    exit 1
}

app_id=th.velunar.Velunar
# The demo card's citizen number (tests/fixtures: 110370012345 and its check digit).
cid=1103700123458

# ---- 1. The package and its dependencies ---------------------------------------------------------------
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
shopt -s nullglob
debs=("$work"/cpack/*.deb)
shopt -u nullglob
[ "${#debs[@]}" -eq 1 ] || { cat "$work/cpack.log"; fail "expected one .deb, found ${#debs[@]}"; }
deb="${debs[0]}"
echo "built $(basename "$deb")"
dpkg-deb -f "$deb"

depends="$(dpkg-deb -f "$deb" Depends)"
# Package names alone: alternatives split, versions and architecture qualifiers dropped.
mapfile -t names < <(tr ',|' '\n' <<<"$depends" | sed -e 's/(.*)//' -e 's/:.*//' -e 's/[[:space:]]//g' | grep -v '^$' | sort -u)
# grep reads the whole list: with -q it could stop early and the printf's broken pipe fail the pipeline.
depends_on() { printf '%s\n' "${names[@]}" | grep -xF "$1" >/dev/null; }

for needed in pcscd libpcsclite1 qt6-qpa-plugins libqt6svg6 fonts-thai-tlwg libthai0 \
    libqt6core6 libqt6gui6 libqt6widgets6 libqt6printsupport6 \
    librsvg2-2 libqrencode4 libcups2 libxtst6 libxml2 libcairo2; do
    depends_on "$needed" || fail "Depends does not name $needed: $depends"
done

# The package that installed a library file on this system; with /lib a link to /usr/lib, dpkg knows each file
# under one of the two spellings only.
owner_package() {
    local path="$1" real candidate found
    real="$(readlink -f "$path")"
    for candidate in "$path" "/usr${path#/usr}" "${path#/usr}" "$real" "${real#/usr}"; do
        found="$(dpkg -S "$candidate" 2>/dev/null | sed -n 1p || true)"
        if [ -n "$found" ]; then
            found="${found%%: /*}"    # "libc6:amd64, other:amd64"
            found="${found%%,*}"
            echo "${found%%:*}"
            return
        fi
    done
}

root="$work/root"
dpkg -x "$deb" "$root" || fail "dpkg -x failed"
program="$root/usr/bin/velunar"
[ -x "$program" ] || fail "the package has no executable usr/bin/velunar"

# A library path into the build tree would hide a missing dependency here and break on users' machines.
if readelf -d "$program" | grep -E 'RPATH|RUNPATH'; then
    fail "the installed program carries a library search path"
fi
mapfile -t linked < <(objdump -p "$program" | awk '$1 == "NEEDED" {print $2}')
[ "${#linked[@]}" -gt 0 ] || fail "objdump -p lists no NEEDED library for $program"
resolved="$(ldd "$program")"
for lib in "${linked[@]}"; do
    path="$(awk -v lib="$lib" '$1 == lib && $2 == "=>" {print $3}' <<<"$resolved")"
    if [ -z "$path" ] || [ "$path" = not ]; then fail "$lib is not found on this system: $resolved"; fi
    package="$(owner_package "$path")"
    [ -n "$package" ] || fail "no installed package holds $path ($lib)"
    depends_on "$package" || fail "$lib comes from $package, which Depends does not name: $depends"
    echo "NEEDED $lib: $package"
done

# The smart-card library is opened by name at run time, so no linker records it.
mapfile -t opened < <(grep -a -o -E 'libpcsclite\.so\.[0-9]+' "$program" | sort -u)
[ "${#opened[@]}" -gt 0 ] || fail "the program names no libpcsclite.so.N to open"
for lib in "${opened[@]}"; do
    path="$(ldconfig -p | awk -v lib="$lib" '$1 == lib && /x86-64/ && !path {path = $NF} END {print path}')"
    [ -n "$path" ] || fail "$lib, which the program opens, is not installed here"
    package="$(owner_package "$path")"
    depends_on "$package" || fail "$lib comes from ${package:-no package}, which Depends does not name: $depends"
    echo "opened $lib: $package"
done

# ---- 2. The unpacked tree ------------------------------------------------------------------------------
desktop="usr/share/applications/$app_id.desktop"
metainfo="usr/share/metainfo/$app_id.metainfo.xml"
icon_file="usr/share/icons/hicolor/scalable/apps/$app_id.svg"
copyright="usr/share/doc/velunar/copyright"
unit="usr/lib/systemd/user/velunar-agent.service"
extension_files="$(cd "$source/web" && find extension -type f -printf 'usr/share/velunar/web/%p\n')"
expected="$(printf '%s\n' etc/xdg/velunar/velunar.INI usr/bin/velunar usr/bin/velunar-read "$unit" usr/share/velunar/rep01.svg usr/share/velunar/web/velunar-client.js usr/share/velunar/web/example.html $extension_files "$desktop" "$metainfo" "$icon_file" "$copyright" | sort)"
contents="$(cd "$root" && find . -type f -printf '%P\n' | sort)"
[ "$contents" = "$expected" ] || { diff <(echo "$expected") <(echo "$contents") || true; fail "the package holds other files than expected"; }
cmp "$source/packaging/velunar-managed.INI" "$root/etc/xdg/velunar/velunar.INI" ||
    fail "the administrator's example file is not the source's"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -x /etc/xdg/velunar/velunar.INI >/dev/null ||
    fail "the administrator's file is not a conffile: an upgrade would overwrite the administrator's edits"
cmp "$source/src/report/rep01.svg" "$root/usr/share/velunar/rep01.svg" || fail "the installed rep01.svg is not the source's"
diff -r "$source/web/extension" "$root/usr/share/velunar/web/extension" || fail "the installed extension is not the source's"
grep -qx 'ExecStart=velunar --agent' "$root/$unit" || fail "the agent's unit does not start the installed program"
grep -qx 'WantedBy=default.target' "$root/$unit" || fail "the agent's unit does not start with the user's session"
# The status the agent ends with on a taken port, as CMake gave it to the program: systemd does not restart for it.
grep -qx "RestartPreventExitStatus=$port_taken_status" "$root/$unit" ||
    fail "the agent's unit does not name the taken port's status $port_taken_status in RestartPreventExitStatus="
grep -qx 'Restart=on-failure' "$root/$unit" || fail "the agent's unit does not restart it after a crash"

report="$(desktop-file-validate "$root/$desktop" 2>&1)" || { echo "$report"; fail "desktop-file-validate rejects $desktop"; }
[ -z "$report" ] || { echo "$report"; fail "desktop-file-validate warns about $desktop"; }
appstreamcli validate --no-net "$root/$metainfo" || fail "appstreamcli rejects $metainfo"
xmllint --noout "$root/$icon_file" || fail "the icon is not well-formed SVG"
cmp "$source/packaging/$app_id.svg" "$root/$icon_file" || fail "the installed icon is not the one the windows show"
# The licence: the project's LICENSE as the package's copyright file, named in the metainfo and the description.
cmp "$source/LICENSE" "$root/$copyright" || fail "$copyright is not the project's LICENSE"
grep -qF "<project_license>MIT</project_license>" "$root/$metainfo" || fail "the metainfo does not name the MIT licence"
grep -qxF "Licence: MIT." <<<"$(dpkg-deb -f "$deb" Description | sed 's/^ //')" || fail "the package description does not name the MIT licence"

entry() { awk -v key="$1=" 'index($0, key) == 1 {print substr($0, length(key) + 1); exit}' "$root/$desktop"; }
exec_name="$(entry Exec)"
exec_name="${exec_name%% *}"
[ -x "$root/usr/bin/$exec_name" ] || fail "Exec=$exec_name is not the installed program"
[ "$(entry Icon)" = "$app_id" ] || fail "Icon=$(entry Icon) is not the installed icon $app_id"
grep -qF "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$root/$metainfo" ||
    fail "the metainfo does not launch $app_id.desktop"
grep -qF "<binary>$exec_name</binary>" "$root/$metainfo" || fail "the metainfo does not provide the binary $exec_name"
version="$(dpkg-deb -f "$deb" Version)"
version="${version#*:}"
release="$(sed -n '/<release version="/{s/.*<release version="\([^"]*\)".*/\1/p;q}' "$root/$metainfo")"
[ "$release" = "${version%%-*}" ] || fail "the metainfo's newest release is '$release', the package is $version"
echo "unpacked tree, desktop entry and metainfo: ok"

# ---- 3. The unpacked program reads a card --------------------------------------------------------------
data="$work/data"
mkdir -p "$data" "$work/run" "$work/config"
# Settings beside the program, as for a program in a folder it may write: Automatic mode, every read saved.
printf '[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=1\r\n[CONFIG]\r\nPATH=%s\r\n' "$data" >"$root/usr/bin/velunar.INI"

pcscd --foreground -c "$build/tests/fixtures/vpcd-reader.conf" >"$work/pcscd.log" 2>&1 &
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
"$build/tests/fixtures/velunar-vcard" --kind thai-t0 --insert-after 1 >"$work/vcard.log" 2>&1 &

# From a folder of its own that holds no rep01.svg; nothing of the build tree on its way.
(cd "$work/run" && XDG_CONFIG_HOME="$work/config" VELUNAR_NO_SPLASH=1 exec "$program") >"$work/velunar.log" 2>&1 &
app=$!

log="$data/VELUNAR/Data.txt"
for _ in $(seq 1 300); do
    grep -qF "$cid" "$log" 2>/dev/null && break
    kill -0 "$app" 2>/dev/null || { cat "$work/velunar.log"; fail "the installed program ended"; }
    sleep 0.1
done
if ! grep -qF "$cid" "$log" 2>/dev/null; then
    echo "--- program:"; cat "$work/velunar.log"
    echo "--- card:"; cat "$work/vcard.log"
    echo "--- pcscd:"; tail -n 20 "$work/pcscd.log"
    echo "--- data folder:"; ls -lR "$data"
    [ -f "$log" ] && { echo "--- $log:"; cat "$log"; }
    fail "no line with $cid in $log after 30 s"
fi
echo "the installed program read the card and logged $cid"

# Docks match the running window to the desktop entry by its WM_CLASS instance name, letter case included.
wm_class="$(entry StartupWMClass)"
# xdotool's search gives up on BadWindow when any other window closes while it walks the tree (other tests
# share this display): look again until the window is found, for a few seconds.
instances=""
for _ in $(seq 1 20); do
    instances=""
    for window in $(timeout 10 xdotool search --all --onlyvisible --pid "$app" 2>/dev/null || true); do
        instances+="$(timeout 5 xprop -id "$window" WM_CLASS 2>/dev/null | sed -n 's/^WM_CLASS([A-Z_]*) = "\([^"]*\)".*/\1/p' || true) "
    done
    [[ " $instances " == *" $wm_class "* ]] && break
    sleep 0.25
done
[[ " $instances " == *" $wm_class "* ]] ||
    fail "no visible window of the program has the instance name '$wm_class' of StartupWMClass (seen: $instances)"

kill -TERM "$app"
echo "package: ok"
