#!/usr/bin/env bash
# The installer under wine, in a wine prefix of its own, run as an administrator's script runs it (a batch file):
#   1. command lines it must refuse: nothing is installed, the log says why;
#   2. /S /AGENT=1 /PORT /POLICY (a map longer than the installer's own strings, Thai in it, Notepad's byte-order
#      mark and CRLF) /D= into a folder with a space: the Run entry, Chrome's and Edge's policy values exactly as
#      given, the extension's files as in the sources, its page and what the page links to, the Start menu;
#   3. an upgrade that names only a new map keeps the agent, the port and the clerk's settings file;
#   4. the uninstaller removes all that and keeps the settings file, and the administrator's own Chrome policy and
#      Run entry planted beforehand;
#   5. a plain /S turns nothing on; /AGENT=1 and /AGENT=0 on later installs switch the Run entry;
#   6. the shipped browser-policy-example.reg, imported, holds browser-sites-example.json and port 47211;
#   7. /SETTINGS puts the administrator's file into %ProgramData%\VELUNAR, where the installed velunar-read takes it as
#      the administrator's (a locked reader holds), and the uninstaller leaves it.
# Wine runs everything as an administrator, so the policy goes under HKLM here.
# Usage: installer_under_wine.sh SETUP_EXE
set -euo pipefail
setup="$(readlink -f "$1")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver

work="$(mktemp -d /tmp/velunar-installer.XXXXXX)"
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
cleanup() {
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR

id=kialeglolphonimcgedbmfiekiiidpnc
chrome_key="HKLM\\Software\\Policies\\Google\\Chrome\\3rdparty\\extensions\\$id\\policy"
edge_key="HKLM\\Software\\Policies\\Microsoft\\Edge\\3rdparty\\extensions\\$id\\policy"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
status=0
fail() {
    echo "FAIL: $*"
    status=1
}
win() { # the Windows name of Linux path $1, through wine's Z: drive
    local p
    p=$(readlink -f "$1")
    echo "Z:${p//\//\\}"
}
unix_path() { # the Linux name of a C:\ path $1 of the prefix
    local p=${1#[Cc]:}
    echo "$WINEPREFIX/drive_c${p//\\//}"
}

# Runs the installer with command line $1 from a batch file, as a logon or deployment script would; the
# installer's exit status is the batch file's.
setup_run() {
    printf '@"%s" %s\r\n@exit /b %%ERRORLEVEL%%\r\n' "$(win "$setup")" "$1" >"$work/setup.bat"
    local rc=0
    "$wine" cmd /c "$(win "$work/setup.bat")" >"$work/setup.out" 2>&1 || rc=$?
    return $rc
}
# The uninstaller in folder $1 (a Windows path), silently; it runs a copy of itself from the temporary folder
# and returns at once, so this waits for every process of the prefix.
uninstall_run() {
    "$wine" "$1\\uninstall.exe" /S >"$work/uninstall.out" 2>&1 || return 1
    "$wineserver" -w
}
# Key $1 as reg export writes it (UTF-8 here), or nothing when it does not exist.
reg_export() {
    rm -f "$work/export.reg"
    "$wine" reg export "$1" "$(win "$work")\\export.reg" /y >/dev/null 2>&1 || return 0
    iconv -f UTF-16 -t UTF-8 "$work/export.reg" | tr -d '\r'
}
# The line of value $2 in reg export's form of key $1: "name"=dword:…, "name"="…".
reg_line() { reg_export "$1" | grep -a "^\"$2\"=" || true; }
# The text of file $1, less a UTF-8 byte-order mark, as reg export writes a string value.
reg_escaped() { sed '1s/^\xEF\xBB\xBF//' "$1" | sed -z 's/\\/\\\\/g; s/"/\\"/g; s/\r/\\r/g; s/\n/\\n/g'; }
policy_snapshot() { reg_export 'HKLM\Software\Policies'; reg_export 'HKCU\Software\Policies'; }
# Everything of the registry the installer may touch, to compare before and after.
registry_snapshot() {
    local key
    for key in 'HKLM\Software\Policies' 'HKCU\Software\Policies' "$run_key" \
        'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\VELUNAR' 'HKCU\Software\VELUNAR'; do
        echo "[$key]"
        reg_export "$key"
    done
}

"$wine" wineboot -i >/dev/null 2>&1 || true
temp=$("$wine" cmd /c 'echo %TEMP%' | tr -d '\r')
local_app_data=$("$wine" cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')
app_data=$("$wine" cmd /c 'echo %APPDATA%' | tr -d '\r')
log="$(unix_path "$temp")/velunar-setup.log"
start_menu="$(unix_path "$app_data")/Microsoft/Windows/Start Menu/Programs/VELUNAR"
log_text() { { iconv -f UTF-16 -t UTF-8 "$log" 2>/dev/null || true; } | tr -d '\r'; }

# The administrator's own: a Chrome policy of theirs and a program started at logon.
"$wine" reg add 'HKLM\Software\Policies\Google\Chrome' /v HomepageLocation /t REG_SZ /d https://intranet.example /f \
    >/dev/null
"$wine" reg add "$run_key" /v "Counter clock" /t REG_SZ /d 'C:\clock.exe' /f >/dev/null
registry_snapshot >"$work/registry-before"
policy_snapshot >"$work/policies-before"

folder='C:\Counter Apps\VELUNAR'
inst="$WINEPREFIX/drive_c/Counter Apps/VELUNAR"
mkdir -p "$work/policy files"
policy="$work/policy files/sites.json"

# 1. Refused: each case's switches (with /AGENT=1, which must not come through either) and the reason the log
# gives.
mkdir -p "$work/bad"
printf '' >"$work/bad/empty.json"
head -c 70000 /dev/zero | tr '\0' ' ' | sed 's/^/{/; s/$/}/' >"$work/bad/large.json"
printf '{"https://a.example": []}' | iconv -f UTF-8 -t UTF-16 >"$work/bad/utf16.json"
printf '{"https://a.example": [{"selector": "#\xff\xfe", "value": "cid"}]}' >"$work/bad/latin.json"
printf '[{"selector": "#cid", "value": "cid"}]' >"$work/bad/list.json"
printf '{"https://a.example": [{"selector": "#cid",' >"$work/bad/cut.json"
printf '{"3rdparty": {"extensions": {"%s": {"port": 47211}}}}' "$id" >"$work/bad/linux-policy.json"
printf '{"sites": {"https://a.example": []}}' >"$work/bad/export.json"
a=/AGENT=1
refused_cases=(
    "$a /POLICY=$(win "$work/bad")\\missing.json|cannot open"
    "$a /POLICY=$(win "$work/bad/empty.json")|is empty"
    "$a /POLICY=$(win "$work/bad/large.json")|is larger than 65536 bytes"
    "$a /POLICY=$(win "$work/bad/utf16.json")|is not UTF-8 text"
    "$a /POLICY=$(win "$work/bad/latin.json")|is not UTF-8 text"
    "$a /POLICY=$(win "$work/bad/list.json")|does not hold one JSON object"
    "$a /POLICY=$(win "$work/bad/cut.json")|does not hold one JSON object"
    "$a /POLICY=$(win "$work/bad/linux-policy.json")|must hold the object under \"sites\""
    "$a /POLICY=$(win "$work/bad/export.json")|must hold the object under \"sites\""
    "$a /POLICY=|names no file"
    "$a /SETTINGS=|/SETTINGS names no file"
    "$a /SETTINGS=$(win "$work/bad")\\missing.INI|/SETTINGS: cannot open"
    "$a /PORT=80|/PORT takes a port number from 1024 to 65535"
    "$a /PORT=65536|/PORT takes a port number from 1024 to 65535"
    "$a /PORT=47211x|/PORT takes a port number from 1024 to 65535"
    "/AGENT=yes|/AGENT takes 1"
)
for case in "${refused_cases[@]}"; do
    switches=${case%%|*}
    reason=${case#*|}
    if setup_run "/S $switches /D=$folder"; then
        fail "$switches: the installer did not refuse it"
    fi
    last=$(log_text | tail -n 1)
    case "$last" in
    "refused: "*"$reason"*) ;;
    *) fail "$switches: the log's last line is not the reason ($reason): $last" ;;
    esac
    if [ -e "$inst" ]; then
        fail "$switches: something was installed"
        rm -rf "$inst"
    fi
done
registry_snapshot >"$work/registry-refused"
if ! diff -u "$work/registry-before" "$work/registry-refused"; then
    fail "a refused install changed the registry"
fi

# 2. Install, as a deployment script would: the map as an administrator writes it in Notepad (byte-order mark,
# CRLF, Thai), 60 sites long, so longer than the installer's own strings (1024 characters).
{
    printf '\xEF\xBB\xBF{\r\n'
    for n in $(seq 1 60); do
        printf '  "https://counter%02d.example.go.th": [\r\n' "$n"
        printf '    { "selector": "#cid", "value": "cid" },\r\n'
        printf '    { "selector": "input[placeholder=\\"ชื่อ\\"]", "value": "thai.first" } ]%s\r\n' \
            "$([ "$n" = 60 ] || echo ,)"
    done
    printf '}\r\n'
} >"$policy"
if ! setup_run "/S /AGENT=1 /PORT=47300 /POLICY=\"$(win "$policy")\" /D=$folder"; then
    fail "the install with /AGENT=1 /PORT /POLICY /D= failed"
    log_text
fi
agent_line="    VELUNAR agent    REG_SZ    \"$folder\\velunar.exe\" --agent"
run_entry() { "$wine" reg query "$run_key" /v "VELUNAR agent" 2>/dev/null | tr -d '\r' | grep -a 'VELUNAR agent' || true; }
[ "$(run_entry)" = "$agent_line" ] || fail "the Run entry is not the agent's: $(run_entry)"
sites_line="\"sites\"=\"$(reg_escaped "$policy")\""
for key in "$chrome_key" "$edge_key"; do
    [ "$(reg_line "$key" port)" = '"port"=dword:0000b8c4' ] || fail "$key: port is not 47300: $(reg_line "$key" port)"
    [ "$(reg_line "$key" sites)" = "$sites_line" ] || fail "$key: sites is not the file's text: $(reg_line "$key" sites | head -c 300)"
done
log_text | grep -qF "browser policy: ${chrome_key}: sites" || fail "the log does not say where the policy went"
diff -r "$root/web/extension" "$inst/extension" || fail "the installed extension differs from web/extension"
for file in browser-extension.html browser-policy-example.reg browser-sites-example.json velunar.exe uninstall.exe; do
    [ -f "$inst/$file" ] || fail "$file is not installed"
done
# Every link of the page leads to something installed beside it.
links=$(grep -so 'href="[^"#]*"' "$inst/browser-extension.html" | sed 's/^href="//; s/"$//' | sort -u || true)
[ -n "$links" ] || fail "the extension's page links to nothing"
for link in $links; do
    [ -e "$inst/$link" ] || fail "the extension's page links to $link, which is not installed"
done
grep -qs "$id" "$inst/browser-extension.html" || fail "the extension's page does not give its ID"
for shortcut in VELUNAR "VELUNAR browser extension" "Uninstall VELUNAR"; do
    [ -f "$start_menu/$shortcut.lnk" ] || fail "no Start menu entry \"$shortcut\""
done

# 3. An upgrade that names a new map only; the clerk has made a settings file meanwhile.
printf '[MAIN]\r\nAUTOSAVE=1\r\n[API]\r\nALLOW=chrome-extension://%s\r\n' "$id" >"$inst/velunar.INI"
cp "$inst/velunar.INI" "$work/clerk.INI"
if ! setup_run "/S /POLICY=\"$(win "$inst/browser-sites-example.json")\" /D=$folder"; then
    fail "the upgrade failed"
fi
[ "$(run_entry)" = "$agent_line" ] || fail "an upgrade without /AGENT turned the agent off"
sites_line="\"sites\"=\"$(reg_escaped "$inst/browser-sites-example.json")\""
for key in "$chrome_key" "$edge_key"; do
    [ "$(reg_line "$key" port)" = '"port"=dword:0000b8c4' ] || fail "$key: an upgrade without /PORT changed the port"
    [ "$(reg_line "$key" sites)" = "$sites_line" ] || fail "$key: the upgrade's map is not there"
done
cmp -s "$work/clerk.INI" "$inst/velunar.INI" || fail "the upgrade changed the clerk's settings file"

# 4. Uninstall: what the installs wrote goes, the clerk's settings file and the administrator's own stay.
uninstall_run "$folder" || fail "the uninstaller did not start"
left=$(cd "$inst" 2>/dev/null && find . -mindepth 1 | sort | tr '\n' ' ' || true)
[ "$left" = "./velunar.INI " ] || fail "the uninstaller left or removed files: $left"
cmp -s "$work/clerk.INI" "$inst/velunar.INI" || fail "the uninstaller changed the clerk's settings file"
[ ! -e "$start_menu" ] || fail "the Start menu folder is still there"
registry_snapshot >"$work/registry-after"
diff -u "$work/registry-before" "$work/registry-after" || fail "the uninstaller did not leave the registry as it was"
rm -rf "$inst"

# 5. A plain silent install turns nothing on; later installs switch the agent.
default_inst="$(unix_path "$local_app_data")/Programs/VELUNAR"
setup_run "/S" || fail "the plain silent install failed"
[ -f "$default_inst/velunar.exe" ] || fail "the plain install is not in %LOCALAPPDATA%\\Programs\\VELUNAR"
[ -z "$(run_entry)" ] || fail "a plain install starts the agent at logon"
policy_snapshot | cmp -s - "$work/policies-before" || fail "a plain install wrote browser policy"
setup_run "/S /AGENT=1" || fail "/AGENT=1 failed"
[ "$(run_entry)" = "    VELUNAR agent    REG_SZ    \"$local_app_data\\Programs\\VELUNAR\\velunar.exe\" --agent" ] ||
    fail "/AGENT=1 on a later install did not add the Run entry: $(run_entry)"
setup_run "/S /AGENT=0" || fail "/AGENT=0 failed"
[ -z "$(run_entry)" ] || fail "/AGENT=0 left the Run entry"
uninstall_run "$local_app_data\\Programs\\VELUNAR" || fail "the second uninstall did not start"
[ ! -e "$default_inst" ] || fail "the uninstaller left $default_inst"
registry_snapshot >"$work/registry-after-plain"
diff -u "$work/registry-before" "$work/registry-after-plain" || fail "the plain install left something in the registry"

# 6. The shipped example, imported as an administrator would, pushes the example map and the default port.
sed 's/$/\r/' "$root/packaging/windows/browser-policy-example.reg" >"$work/example.reg"
"$wine" reg import "$(win "$work/example.reg")" >/dev/null 2>&1 || fail "reg import of browser-policy-example.reg failed"
for key in "$chrome_key" "$edge_key"; do
    [ "$(reg_line "$key" port)" = '"port"=dword:0000b86b' ] || fail "$key: the example's port is not 47211"
    reg_line "$key" sites >"$work/example-sites"
    if ! python3 - "$work/example-sites" "$root/packaging/windows/browser-sites-example.json" <<'EOF'; then
import json, re, sys
line = open(sys.argv[1], encoding="utf-8").read().strip()
text = re.sub(r'\\(.)', lambda m: {"n": "\n", "r": "\r", "0": "\0"}.get(m.group(1), m.group(1)), line[len('"sites"="'):-1])
stored = json.loads(text)
example = json.load(open(sys.argv[2], encoding="utf-8"))
sys.exit(0 if stored == example and isinstance(stored, dict) else 1)
EOF
        fail "$key: the example's sites are not browser-sites-example.json: $(cat "$work/example-sites")"
    fi
done

# 7. The administrator's settings, deployed with the program.
program_data=$("$wine" cmd /c 'echo %ProgramData%' | tr -d '\r')
managed="$(unix_path "$program_data")/VELUNAR/velunar.INI"
printf '[CONFIG]\r\nREADER=Counter 7 reader\r\n[LOCKED]\r\nCONFIG=READER\r\n' >"$work/managed.INI"
setup_run "/S /SETTINGS=\"$(win "$work/managed.INI")\"" || fail "the install with /SETTINGS failed"
cmp -s "$work/managed.INI" "$managed" || fail "%ProgramData%\\VELUNAR\\velunar.INI is not the file given"
log_text | grep -qF "administrator's settings: $(win "$work/managed.INI") installed as" ||
    fail "the log does not say where the administrator's settings went: $(log_text | tail -n 3)"
# Asked for another reader than the locked one, velunar-read refuses before it looks for any reader. Wine keeps no
# owner for a file (it cannot give one to the Administrators group), so there the program reads the file at its
# place and sets it aside for its owner instead; on Windows the locked reader holds.
read_status=0
"$wine" "$default_inst/velunar-read.exe" --reader "Another reader" >"$work/read.out" 2>"$work/read.err" || read_status=$?
tr -d '\r' <"$work/read.err" >"$work/read.log"
if grep -qF "the administrator's settings were not used" "$work/read.log"; then
    grep -qF "not used: $program_data\\VELUNAR\\velunar.INI: not the administrator's: the file's owner is not" \
        "$work/read.log" || fail "velunar-read set the installed file aside for another reason: $(cat "$work/read.log")"
elif [ "$read_status" != 1 ] || ! grep -qF 'the administrator allows only the reader "Counter 7 reader"' "$work/read.log"; then
    fail "velunar-read did not take the installed file (status $read_status): $(cat "$work/read.log")"
fi
uninstall_run "$local_app_data\\Programs\\VELUNAR" || fail "the third uninstall did not start"
cmp -s "$work/managed.INI" "$managed" || fail "the uninstaller removed or changed the administrator's settings"

[ "$status" = 0 ] && echo "the installer refused ${#refused_cases[@]} bad command lines, installed the agent's Run entry," \
    "the policy and the extension, upgraded, and its uninstaller left only the clerk's and the administrator's own"
exit "$status"
