#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) in their own build folder and, for each
# target, replays the stored reproducers and the seeds, then fuzzes for a bounded time:
#   card      card images through step 2's reads and every display format (fuzz/regressions/*.card)
#   answers   a card's answers at the PC/SC level through a whole read: identify, data, photograph
#             (fuzz/regressions/*.answers)
#   settings  the settings file: load, save, load again (fuzz/regressions/*.ini)
#   api       the settings file's [API] section and the origins the link stores there (fuzz/regressions/*.api)
#   template  the printed page's template: fill and draw with librsvg (fuzz/regressions/*.svg)
#   svg       the same template drawn by our own SVG renderer, as on Windows (fuzz/regressions/*.page)
#   link      what a client sends the web link: the request head, then its messages (fuzz/regressions/*.link)
#   server    the link's server across whole conversations: clients, messages, cards, answers (*.server)
# Usage: scripts/fuzz.sh [seconds per target] [target...]   (default 60, all eight)
# Exits non-zero on any crash, sanitizer report, broken invariant, timeout or memory blow-up.
# Environment: VELUNAR_FUZZ_BUILD (build folder, default build/fuzz),
#              VELUNAR_FUZZ_STRICT_TEXT=OFF to stop treating non-UTF-8 card text as a finding.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

seconds="${1:-60}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "usage: $0 [seconds] [card|answers|settings|api|template|svg|link|server...]" >&2
    exit 2
fi
shift || true
targets=("$@")
[ "${#targets[@]}" -gt 0 ] || targets=(card answers settings api template svg link server)
build="${VELUNAR_FUZZ_BUILD:-build/fuzz}"

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ not found; install the Debian packages clang and libclang-rt-14-dev" >&2
    exit 1
fi
# clang looks for libFuzzer among its own runtimes.
if [ ! -e "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.fuzzer-x86_64.a" ]; then
    echo "fuzz: libFuzzer runtime not found; install the Debian package libclang-rt-14-dev" >&2
    exit 1
fi

CC=clang CXX=clang++ cmake -S fuzz -B "$build" -G Ninja -DVELUNAR_WERROR=ON \
    -DVELUNAR_FUZZ_STRICT_TEXT="${VELUNAR_FUZZ_STRICT_TEXT:-ON}" >/dev/null
cmake --build "$build" -j"$(nproc)"

"$build/card_fuzz_seeds" "$build/seeds" "$build/seeds-answers" >/dev/null
# The page the program prints without a template of the user's is a seed of the template target.
mkdir -p "$build/seeds-template"
cp src/report/rep01.svg "$build/seeds-template/rep01.svg"

# Shorter allocation stacks, no malloc fill and a smaller quarantine: about a fifth more
# executions and a third of the memory, with the same errors detected.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:malloc_context_size=8:max_malloc_fill_size=0:quarantine_size_mb=64}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$here/fuzz/lsan.supp}"
shopt -s nullglob

for target in "${targets[@]}"; do
    input_seconds=10 # the longest one input may take
    case "$target" in
    card)
        fuzzer="$build/card_image_fuzzer"
        seeds=("$build/seeds")
        replay=(fuzz/regressions/*.card "$build"/seeds/*.card)
        max_len=5673 # the image and its two control bytes (fuzz/FuzzInput.h)
        ;;
    answers)
        fuzzer="$build/card_answer_fuzzer"
        seeds=("$build/seeds-answers")
        replay=(fuzz/regressions/*.answers "$build"/seeds-answers/*.answers)
        max_len=16384 # a whole read's answers, T=0 style, with room for long ones
        ;;
    settings)
        fuzzer="$build/settings_fuzzer"
        seeds=(fuzz/seeds/settings)
        replay=(fuzz/regressions/*.ini fuzz/seeds/settings/*.ini)
        max_len=16384
        ;;
    api)
        fuzzer="$build/api_settings_fuzzer"
        seeds=(fuzz/seeds/api fuzz/seeds/settings)
        replay=(fuzz/regressions/*.api fuzz/seeds/api/*.api)
        max_len=4096
        ;;
    template)
        fuzzer="$build/template_fuzzer"
        seeds=(fuzz/seeds/template "$build/seeds-template")
        replay=(fuzz/regressions/*.svg fuzz/seeds/template/*.svg "$build"/seeds-template/*.svg)
        max_len=65536
        # librsvg and cairo take tens of seconds over some mangled templates (a 28 s one was found): that slowness
        # is theirs and a known open point; a template that never finishes drawing is still a finding.
        input_seconds=60
        ;;
    svg)
        fuzzer="$build/svg_renderer_fuzzer"
        seeds=(fuzz/seeds/svg fuzz/seeds/template "$build/seeds-template" src/ui/icons)
        replay=(fuzz/regressions/*.page fuzz/seeds/svg/*.svg fuzz/seeds/template/*.svg "$build"/seeds-template/*.svg
            src/ui/icons/*.svg)
        max_len=65536
        ;;
    link)
        fuzzer="$build/link_input_fuzzer"
        seeds=(fuzz/seeds/link)
        replay=(fuzz/regressions/*.link fuzz/seeds/link/*.link)
        max_len=16384 # a head over its 8 KiB limit, and messages after it
        ;;
    server)
        fuzzer="$build/link_server_fuzzer"
        seeds=(fuzz/seeds/server)
        replay=(fuzz/regressions/*.server fuzz/seeds/server/*.server)
        max_len=4096
        ;;
    *)
        echo "fuzz: no target \"$target\" (card, answers, settings, api, template, svg, link, server)" >&2
        exit 2
        ;;
    esac
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    log="$build/fuzz-$target.log"
    mkdir -p "$corpus" "$artifacts"

    # Earlier findings and the seeds first, one by one so that every failing file is named.
    failed=0
    for input in "${replay[@]}"; do
        if ! "$fuzzer" "$input" >"$log" 2>&1; then
            failed=$((failed + 1))
            echo "fuzz $target: $input: $(grep -m1 -E 'fuzz finding|ERROR: |runtime error:' "$log" || echo 'failed')" >&2
            cp "$log" "$artifacts/$(basename "$input").log"
        fi
    done
    if [ "$failed" -ne 0 ]; then
        echo "fuzz $target: $failed of ${#replay[@]} stored reproducers and seeds fail (logs in $artifacts/)" >&2
        exit 1
    fi
    echo "fuzz $target: ${#replay[@]} reproducers and seeds replayed clean"

    # The working corpus comes first so that new inputs land there, not among the seeds.
    status=0
    "$fuzzer" -max_total_time="$seconds" -max_len="$max_len" -timeout="$input_seconds" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log" >&2
        echo "fuzz $target: finding (exit status $status); the input is in $artifacts/, full log $log" >&2
        exit "$status"
    fi
    grep -E '^Done [0-9]+ runs|^stat::(number_of_executed_units|average_exec_per_sec|peak_rss_mb)' "$log" |
        sed "s/^/fuzz $target: /"
    echo "fuzz $target: clean for ${seconds} s"
done
