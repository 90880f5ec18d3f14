#!/usr/bin/env bash
# Builds the benchmark targets and runs them under an X server of their own, inside the private smart-card
# namespace: read latency, idle CPU, memory, start-up of the real binary, the data-log append cost, and the
# 1000-cycle soak. Prints figures; judges nothing but the soak's own checks.
#   scripts/bench.sh [idle seconds (60)] [memory reads (1000)] [soak cycles (1000)]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
idle="${1:-60}"
memory_reads="${2:-1000}"
soak_cycles="${3:-1000}"

cmake --preset dev >/dev/null
cmake --build build/dev -j2 --target read_bench datalog_bench soak_tests velunar velunar-vcard weblink_bench
build="$here/build/dev"
ns="$here/tests/fixtures/pcsc-ns"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

source "$here/scripts/x-session.sh"
start_x_session "$build"

out="$build/bench-results"
mkdir -p "$out"

echo "== machine: $(nproc) cores, $(uname -sr), $(date -u +%Y-%m-%dT%H:%MZ)"
echo "== read_bench (in-process window)"
"$ns" "$build/bench/read_bench" --reads 10 --idle "$idle" --memory-reads "$memory_reads" 2>/dev/null | tee "$out/read.txt"

# Start-up of the real binary: process start to its window mapped, found with xdotool (splash skipped).
echo "== start-up of the velunar binary (5 runs, ms)"
startup_run() {
    local app="$1" work
    work="$(mktemp -d)"
    cp "$app" "$work/velunar"
    pcscd --foreground -c "$2" >/dev/null 2>&1 &
    local pcscd_pid=$!
    for _ in $(seq 1 100); do [ -S /run/pcscd/pcscd.comm ] && break; sleep 0.05; done
    local start end
    start=$(date +%s%N)
    (cd "$work" && VELUNAR_NO_SPLASH=1 exec ./velunar >/dev/null 2>&1) &
    local app_pid=$!
    # A window that never appears is no start-up time: the run says so instead of giving the 20 s waited.
    if timeout 20 xdotool search --sync --onlyvisible --name '^VELUNAR 2.1' >/dev/null; then
        end=$(date +%s%N)
        echo $(((end - start) / 1000000))
    else
        echo none
    fi
    kill -KILL "$app_pid" 2>/dev/null || true
    kill "$pcscd_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
export -f startup_run
startup=()
for _ in 1 2 3 4 5; do
    startup+=("$("$ns" bash -c 'startup_run "$@"' _ "$build/velunar" "$build/tests/fixtures/vpcd-reader.conf")")
done
echo "${startup[*]}" | tee "$out/startup.txt"
missing=0
for ms in "${startup[@]}"; do [ "$ms" = none ] && missing=$((missing + 1)); done
[ "$missing" = 0 ] || echo "the window never appeared in $missing of 5 runs (within 20 s)" >&2

echo "== datalog_bench"
"$build/bench/datalog_bench" | tee "$out/datalog.txt"

echo "== web link: insertion to the card message in chromium beside the log line (10 reads)"
"$ns" node "$here/bench/web_link_bench.mjs" "$build" 10 | tee "$out/weblink-latency.txt"
echo "== the headless agent (velunar --agent, no display): insertion to the card message in chromium (10 reads)"
"$ns" node "$here/bench/web_link_bench.mjs" "$build" 10 --agent | tee "$out/agent-latency.txt"
echo "== web link: one broadcast to 1 and to 32 clients"
"$build/bench/weblink_bench" 200 | tee "$out/weblink-broadcast.txt"

echo "== soak: $soak_cycles cycles"
soak_status=0
VELUNAR_SOAK_CYCLES="$soak_cycles" "$ns" "$build/tests/e2e/soak_tests" --gtest_filter='*EveryCycle*' 2>/dev/null |
    tee "$out/soak.txt" || soak_status=$?

echo
echo "== summary"
printf '%-44s %s\n' "read latency photo off / on, median ms" \
    "$(awk '$1=="off"{off=$2} $1=="on"{on=$2} END{print off " / " on}' "$out/read.txt")"
printf '%-44s %s\n' "idle CPU no card / card in, % of a core" \
    "$(awk '/of a core/{printf "%s ", $(NF-4)} END{print ""}' "$out/read.txt")"
printf '%-44s %s\n' "resident KiB start / 100 / last" \
    "$(awk '/after start/{a=$3} /reads  /{b=b " / " $4} END{print a b}' "$out/read.txt")"
printf '%-44s %s\n' "start-up of the binary, ms (5 runs)" \
    "${startup[*]}$([ "$missing" = 0 ] || echo " (no window in $missing runs)")"
printf '%-44s %s\n' "insertion -> card in browser / log line, ms" \
    "$(awk '/-> card message/{c=$(NF-1)} /-> data-log/{l=$(NF-1)} END{print c " / " l}' "$out/weblink-latency.txt")"
printf '%-44s %s\n' "agent: insertion -> card in browser, ms" \
    "$(awk '/-> card message/{c=$(NF-1)} END{print c}' "$out/agent-latency.txt")"
printf '%-44s %s\n' "card broadcast until all got it, 1 / 32 clients, µs" \
    "$(awk '/client\(s\)/{printf "%s ", $10} END{print ""}' "$out/weblink-broadcast.txt")"
printf '%-44s %s\n' "soak" "$(grep '^soak:' "$out/soak.txt" || echo 'no figures')"
printf '%-44s %s\n' "soak result" "$([ "$soak_status" = 0 ] && echo passed || echo FAILED)"
# Figures of a program whose window never came up mean nothing.
[ "$missing" = 0 ] || exit 1
