#!/usr/bin/env bash
# The Windows program under wine against the Linux program, one card each, the same card:
#   1. Linux: velunar in Automatic mode (private pcscd, vpcd, the virtual card) writes its Data.txt line and
#      photograph; velunar-read --photo prints the card's JSON.
#   2. Windows: velunar.exe and velunar-read.exe under wine, with our winscard.dll serving the same virtual
#      card on the same port; the line (but for the read's date and time, and the photograph's path, which
#      is the system's own), the photograph's bytes and the JSON must be the same. Then a payment card:
#      the refusal box appears. A screenshot of the main window after the read is kept.
#   3. Printing: the card's page printed through the Windows print path (wine's printer driver, a CUPS queue of
#      our own that writes PDF) lands on the paper where the program's own PDF puts it.
#   4. Fill Form: the card typed into the focused window of another Windows program: the values pasted
#      through the clipboard, Thai included, the photograph pasted, Tab and Enter pressed.
# Usage (inside pcsc-ns, with DISPLAY and a window manager):
#   program_under_wine.sh LINUX_BUILD WINDOWS_APP WINSCARD_DLL SHOTS CHECKS
# CHECKS is the Windows build folder holding velunar-windows-check.exe and velunar-fill-target.exe.
set -euo pipefail
linux="$(readlink -f "$1")"
app_source="$(readlink -f "$2")"
winscard="$(readlink -f "$3")"
mkdir -p "$4"
shots="$(readlink -f "$4")"
checks="$(readlink -f "$5")"
[ "${VELUNAR_PRIVATE_PCSCD:-}" = 1 ] || { echo "must run inside pcsc-ns" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || { echo "needs DISPLAY" >&2; exit 1; }
wine=/usr/lib/wine/wine64
vcard="$linux/tests/fixtures/velunar-vcard"

work="$(mktemp -d)"
export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all
cupsd_conf_bound=""
cleanup() {
    kill -KILL $(jobs -p) 2>/dev/null || true
    "${wine%/*}/wineserver" -k 2>/dev/null || true
    [ -z "$cupsd_conf_bound" ] || umount -l /etc/cups/cups-pdf.conf 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
mkdir -p "$shots"

# Waits up to $2 tenths of a second for file $1 to hold a second line (the header and one record).
wait_for_record() {
    for _ in $(seq 1 "$2"); do
        [ -f "$1" ] && [ "$(wc -l <"$1")" -ge 2 ] && return 0
        sleep 0.1
    done
    echo "FAIL: no record in $1" >&2
    tail -n 20 "$3"/*.log >&2
    return 1
}
# The id of the first visible window whose title matches $1, within 30 s, or "".
visible_window() {
    local id=""
    for _ in $(seq 1 150); do
        id=$(timeout 5 xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && break
        sleep 0.2
    done
    echo "$id"
}
settings() { # data folder as the program sees it
    printf '[MAIN]\r\nAUTORUN=1\r\nAUTOSAVE=1\r\nPICTURE=1\r\n[CONFIG]\r\nPATH=%s\r\n' "$1"
}

# A cupsd of our own with one cups-pdf queue, VelunarPDF, writing to $work/cups/out; CUPS_SERVER names its
# socket. cups-pdf reads a fixed settings file, bound over here (pcsc-ns has its own mounts). Prints why
# it cannot and returns 1 where that cannot be had.
start_cupsd() {
    local d="$work/cups" pdf_conf=/etc/cups/cups-pdf.conf ppd=/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd
    if [ "$(id -u)" != 0 ] || [ ! -f "$pdf_conf" ] || [ ! -f "$ppd" ] || [ ! -x /usr/sbin/cupsd ]; then
        echo "no CUPS queue here (cupsd and cups-pdf are needed, as root)"
        return 1
    fi
    mkdir -p "$d"/{root,spool,tmp,cache,state,log,out,pdfspool,anon}
    chmod 755 "$work" "$d" # the filters run as lp
    chmod 1777 "$d/tmp"
    printf '%s\n' "ServerRoot $d/root" "RequestRoot $d/spool" "TempDir $d/tmp" "CacheDir $d/cache" \
        "StateDir $d/state" "DataDir /usr/share/cups" "ServerBin /usr/lib/cups" "AccessLog $d/log/access_log" \
        "ErrorLog $d/log/error_log" "PageLog $d/log/page_log" "Printcap $d/printcap" "FileDevice No" \
        >"$d/root/cups-files.conf"
    printf '%s\n' "Listen $d/cups.sock" "Browsing No" "WebInterface No" "DefaultAuthType None" \
        "<Location />" "Order allow,deny" "Allow all" "</Location>" "<Policy default>" "<Limit All>" \
        "Order deny,allow" "Allow all" "</Limit>" "</Policy>" >"$d/root/cupsd.conf"
    printf '%s\n' "Out $d/out" "AnonDirName $d/anon" "Spool $d/pdfspool" "Log $d/log" "Grp root" >"$d/cups-pdf.conf"
    mount --bind "$d/cups-pdf.conf" "$pdf_conf"
    cupsd_conf_bound=1
    /usr/sbin/cupsd -f -c "$d/root/cupsd.conf" -s "$d/root/cups-files.conf" >"$d/log/cupsd.out" 2>&1 &
    for _ in $(seq 1 150); do [ -S "$d/cups.sock" ] && break; sleep 0.1; done
    export CUPS_SERVER="$d/cups.sock"
    lpadmin -p VelunarPDF -E -v cups-pdf:/ -P "$ppd" >"$d/log/lpadmin.log" 2>&1 ||
        { cat "$d/log/lpadmin.log" "$d/log/cupsd.out"; return 1; }
}

# Ink (anything not near white: the printer driver's greys are lighter than the screen's) of page 1 of PDF
# $1 at 40 dpi, or of PNG $1, white on black, into PNG $2.
ink_of() {
    local page=$1
    if [ "${1%.pdf}" != "$1" ]; then
        pdftoppm -r 40 -gray -singlefile "$1" "$2.tmp"
        page=$2.tmp.pgm
    fi
    convert "$page" -background white -flatten -colorspace Gray -threshold 85% -negate "$2"
}
# Pixels of ink in PNG $1 farther than one pixel from any ink in PNG $2.
ink_astray() {
    convert "$1" \( "$2" -morphology Dilate Square:1 \) -compose Minus_Src -composite -format '%[fx:round(w*h*mean)]' info:
}
ink_count() { convert "$1" -format '%[fx:round(w*h*mean)]' info:; }

# 1. Linux.
mkdir -p "$work/linux/app" "$work/linux/data"
cp "$linux/velunar" "$linux/velunar-read" "$work/linux/app/"
settings "$work/linux/data" >"$work/linux/app/velunar.INI"
pcscd --foreground -c "$linux/tests/fixtures/vpcd-reader.conf" >"$work/linux/pcscd.log" 2>&1 &
pcscd_pid=$!
for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
(cd "$work/linux/app" && VELUNAR_NO_SPLASH=1 exec ./velunar >"$work/linux/velunar.log" 2>&1) &
linux_app=$!
sleep 2
"$vcard" --kind thai-t0 >"$work/linux/vcard.log" 2>&1 &
card=$!
wait_for_record "$work/linux/data/VELUNAR/Data.txt" 300 "$work/linux"
sleep 1 # the photograph follows the line
kill "$linux_app" 2>/dev/null || true
"$work/linux/app/velunar-read" --wait 10 --photo >"$work/linux/card.json"
kill "$card" "$pcscd_pid" 2>/dev/null || true
wait "$card" "$pcscd_pid" 2>/dev/null || true

# 2. Windows, on the same port once pcscd has let it go. The program and its data live in folders with Thai
# names, as on a clerk's PC: the settings beside the program and the data folder must still be found.
winapp="$work/win/โปรแกรม VELUNAR"
windata="$work/win/ข้อมูล"
mkdir -p "$windata"
cp -r "$app_source" "$winapp"
cp "$winscard" "$winapp/"
settings "Z:${windata//\//\\}" >"$winapp/velunar.INI"
# Wine finds CUPS's printers when its prefix is made.
printing=0
if start_cupsd; then printing=1; fi
export WINEDLLOVERRIDES=winscard=n
"$wine" wineboot -i >/dev/null 2>&1 || true
(cd "$winapp" && exec "$wine" ./velunar.exe >"$work/win/velunar.log" 2>&1) &
win_app=$!
# The reader's service is the program itself under wine: the card connects once it listens.
"$vcard" --kind thai-t0 >"$work/win/vcard.log" 2>&1 &
card=$!
wait_for_record "$windata/VELUNAR/Data.txt" 600 "$work/win"
sleep 2
import -window root "$shots/windows-main-window.png"

status=0
linux_line=$(sed -n 2p "$work/linux/data/VELUNAR/Data.txt" | tr -d '\r')
win_line=$(sed -n 2p "$windata/VELUNAR/Data.txt" | tr -d '\r')
# Column 1 and 2 are the read's date and time; the last is the photograph's path on that system.
strip_line() { awk -F, '{ $1 = ""; $2 = ""; n = split($NF, p, /[\\\/]/); $NF = p[n]; print }' OFS=, <<<"$1"; }
if [ "$(strip_line "$linux_line")" != "$(strip_line "$win_line")" ]; then
    echo "FAIL: the Data.txt lines differ"
    echo "linux:   $linux_line"
    echo "windows: $win_line"
    status=1
fi
if [ "$(sed -n 1p "$work/linux/data/VELUNAR/Data.txt")" != "$(sed -n 1p "$windata/VELUNAR/Data.txt")" ]; then
    echo "FAIL: the Data.txt headers differ"
    status=1
fi
for photo in "$work"/linux/data/VELUNAR/*.jpg; do
    if ! cmp "$photo" "$windata/VELUNAR/${photo##*/}"; then
        echo "FAIL: the photograph ${photo##*/} differs or is missing"
        status=1
    fi
done
case "$win_line" in
*"Z:"*"\\VELUNAR\\"*.jpg) ;;
*)
    echo "FAIL: the photograph's path is not a Windows path: $win_line"
    status=1
    ;;
esac

# Our winscard.dll is the service inside each process that loads it (one listener on the port), so
# velunar-read.exe reads once the window has gone; the card, left in, connects to it by itself.
kill "$win_app" 2>/dev/null || true
wait "$win_app" 2>/dev/null || true
sleep 2 # the port is free once the process has gone
(cd "$winapp" && "$wine" ./velunar-read.exe --wait 20 --photo >"$work/win/card.json" 2>"$work/win/read.log") ||
    { echo "FAIL: velunar-read.exe"; cat "$work/win/read.log"; status=1; }
if ! cmp -s <(tr -d '\r' <"$work/linux/card.json") <(tr -d '\r' <"$work/win/card.json"); then
    echo "FAIL: velunar-read.exe's JSON differs from velunar-read's"
    diff <(tr -d '\r' <"$work/linux/card.json") <(tr -d '\r' <"$work/win/card.json") | head -n 20 || true
    status=1
fi

# A payment card: refused with its box.
kill "$card" 2>/dev/null || true
wait "$card" 2>/dev/null || true
(cd "$winapp" && exec "$wine" ./velunar.exe >>"$work/win/velunar.log" 2>&1) &
win_app=$!
"$vcard" --kind visa >"$work/win/visa.log" 2>&1 &
box=$(visible_window '^ข้อผิดพลาด$')
if [ -z "$box" ]; then
    echo "FAIL: no refusal box for a payment card"
    status=1
else
    import -window root "$shots/windows-refusal-box.png"
fi

kill "$win_app" 2>/dev/null || true
wait "$win_app" 2>/dev/null || true
cp "$checks/velunar-windows-check.exe" "$checks/velunar-fill-target.exe" "$winapp/"
photo="$windata/VELUNAR/1103700123458.jpg" # the photograph the Windows program saved
cp "$photo" "$winapp/photo.jpg"

# 3. Printing: the printed page against the page as the preview draws it, ink for ink (a pixel of give at
# 40 dpi for the printer driver's own rasterising). A page moved by a margin or scaled misses by far more.
if [ "$printing" = 1 ]; then
    if (cd "$winapp" && "$wine" ./velunar-windows-check.exe print VelunarPDF photo.jpg \
        shown.png >"$work/win/print.log" 2>&1); then
        printed=""
        for _ in $(seq 1 300); do
            printed=$(find "$work/cups/out" -name '*.pdf' -size +1k 2>/dev/null | head -n 1)
            [ -n "$printed" ] && break
            sleep 0.1
        done
        if [ -z "$printed" ]; then
            echo "FAIL: the printed page did not come out of the queue"
            tail -n 20 "$work/cups/log/error_log"
            status=1
        else
            sleep 1 # cups-pdf writes the file in one go, but give it its close
            ink_of "$printed" "$work/printed.png"
            ink_of "$winapp/shown.png" "$work/own.png"
            cp "$printed" "$shots/windows-printed-page.pdf"
            cp "$winapp/shown.png" "$shots/windows-page-as-shown.png"
            own_ink=$(ink_count "$work/own.png")
            stray=$(ink_astray "$work/printed.png" "$work/own.png")
            lost=$(ink_astray "$work/own.png" "$work/printed.png")
            size=$(pdfinfo "$printed" | sed -n 's/^Page size: *//p')
            echo "printed: $size; of $own_ink pixels of ink, $stray printed astray and $lost not printed"
            if [ $((stray * 100)) -gt $((own_ink * 10)) ] || [ $((lost * 100)) -gt $((own_ink * 10)) ]; then
                echo "FAIL: the printed page is not where the program's own page is"
                status=1
            fi
            case "$size" in
            *"(A4)"*) ;;
            *) echo "FAIL: the printed page is not A4: $size"; status=1 ;;
            esac
        fi
    else
        echo "FAIL: velunar-windows-check print"
        cat "$work/win/print.log"
        status=1
    fi
    # A printer Windows does not know is refused by name, not printed on the default one.
    before=$(find "$work/cups/out" -name '*.pdf' | wc -l)
    if (cd "$winapp" && "$wine" ./velunar-windows-check.exe print NoSuchPrinter photo.jpg \
        shown2.png >"$work/win/print2.log" 2>&1); then
        echo "FAIL: an unknown printer was taken"
        status=1
    elif ! grep -q 'Printer "NoSuchPrinter" is not set up on this computer.' "$work/win/print2.log"; then
        echo "FAIL: an unknown printer's refusal does not say so:"
        cat "$work/win/print2.log"
        status=1
    fi
    sleep 2
    if [ "$(find "$work/cups/out" -name '*.pdf' | wc -l)" != "$before" ]; then
        echo "FAIL: a page came out for an unknown printer"
        status=1
    fi
else
    echo "printing is not tested here"
fi

# 4. Fill Form into another Windows program's form, which has the focus.
(cd "$winapp" && exec "$wine" ./velunar-fill-target.exe filled.txt >"$work/win/target.log" 2>&1) &
target_app=$!
form=$(visible_window '^VELUNAR fill target$')
if [ -z "$form" ]; then
    echo "FAIL: the form to fill did not open"
    status=1
else
    xdotool windowactivate --sync "$form" 2>/dev/null || xdotool windowfocus --sync "$form" || true
    sleep 1
    (cd "$winapp" && "$wine" ./velunar-windows-check.exe fill 'CID;[TAB];TFULL;[TAB];PHOTO;[TAB];[CRLF];' \
        photo.jpg >"$work/win/fill.log" 2>&1) ||
        { echo "FAIL: velunar-windows-check fill"; cat "$work/win/fill.log"; status=1; }
    for _ in $(seq 1 100); do
        [ -f "$winapp/filled.txt" ] && break
        sleep 0.1
    done
    photo_size=$(identify -format '%wx%h' "$photo")
    expected=$(printf '%s\n' "first=1103700123458" "second=นางสาว ทดสอบ ตัวอย่าง" "picture=$photo_size" "last=")
    if [ "$(cat "$winapp/filled.txt" 2>/dev/null)" != "$expected" ]; then
        echo "FAIL: the form was not filled as the template says"
        echo "expected:"
        echo "$expected"
        echo "filled:"
        cat "$winapp/filled.txt" 2>/dev/null || echo "(nothing: Enter never came)"
        import -window root "$shots/windows-fill-form-failed.png"
        status=1
    fi
fi
kill "$target_app" 2>/dev/null || true

[ "$status" = 0 ] && echo "the Windows program wrote the Linux program's line, photograph and JSON; printed; filled a form"
exit "$status"
