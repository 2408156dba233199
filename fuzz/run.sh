#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang and runs each for a given time:
#   fuzz/run.sh [SECONDS] [TARGET...]      default: 60 seconds each, every target
# Targets: fuzz_datafile (the data file reader), fuzz_regfile (the settings file parser),
# fuzz_ical (the iCalendar reader and an import's round trip through export).
# The seeds in fuzz/corpus/<name>/ are copied into the build folder and grown there, so the
# repository keeps only the small hand-made ones. A crash, leak, time-out, out-of-memory or
# undefined behaviour stops that target, leaves the input under <build>/artifacts/<target>/ and
# makes the script fail; rerun one input with <build>/fuzz/<target> <file>.
# Environment: KESTRIN_FUZZ_BUILD (build folder, default build-fuzz), CXX (default clang++).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_datafile fuzz_regfile fuzz_ical)
build="${KESTRIN_FUZZ_BUILD:-$here/build-fuzz}"
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

if ! command -v "${CXX:-clang++}" >/dev/null; then
    echo "clang++ is missing: bash scripts/setup.sh test installs it (clang, libclang-rt-14-dev)" >&2
    exit 77
fi

# The fuzz preset of CMakePresets.json, in the folder and with the compiler asked for.
(cd "$here" && cmake --preset fuzz -B "$build" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" >/dev/null)
cmake --build "$build" --target "${targets[@]}"

failed=()
for target in "${targets[@]}"; do
    seeds="$here/fuzz/corpus/${target#fuzz_}"
    corpus="$build/corpus/$target"
    artifacts="$build/artifacts/$target"
    mkdir -p "$corpus" "$artifacts"
    cp -n "$seeds"/* "$corpus"/ 2>/dev/null || true
    echo "== $target for ${seconds}s"
    # The data file's longest seed is a few hundred bytes; 64 KiB leaves room for the long
    # strings and many reminders the reader must also survive.
    # A smaller quarantine than AddressSanitizer's 256 MB keeps a run of hours within the
    # memory limit; the targets free everything between inputs.
    if ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=64}" \
       UBSAN_OPTIONS="${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}" \
       "$build/fuzz/$target" "$corpus" -max_total_time="$seconds" -timeout=10 \
            -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1 \
            -artifact_prefix="$artifacts/" 2>"$build/$target.log"; then
        grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' \
            "$build/$target.log" || true
    else
        echo "$target found a problem; see $build/$target.log and $artifacts/" >&2
        tail -40 "$build/$target.log" >&2
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Problems found by: ${failed[*]}" >&2
    exit 1
fi
echo "No crash, leak, hang or undefined behaviour in ${targets[*]} (${seconds}s each)."
