#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up time: from starting the executable to its main window being mapped, on a private X
# display without a tray (the window then shows at once), with data files of 1,000 and 10,000
# reminders by default.
#   bench/startup.sh [RUNS] [COUNT...]         default: 5 runs, 1000 10000
#   KESTRIN_BENCH_RULES=1 bench/startup.sh ...  every reminder with a rule beyond the five kinds,
#                                              in the calendar file beside the data file
# Needs a build with the benchmarks (KESTRIN_BUILD, default build-test/), Xvfb and xdotool.
# Prints the median and the range of the runs for each count; the first start of each count
# (cold caches) is not counted.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need Xvfb xdotool
check_build

runs="${1:-5}"
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1000 10000)

start_display
printf '%-10s %10s %10s %10s\n' reminders median_ms min_ms max_ms
for count in "${counts[@]}"; do
    times=()
    for run in $(seq 0 "$runs"); do
        make_home "$count"
        t0=$(now_ns)
        start_kestrin
        wait_for_window
        t1=$(now_ns)
        stop_kestrin
        [ "$run" -eq 0 ] && continue
        times+=($(((t1 - t0) / 1000000)))
    done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    printf '%-10s %10s %10s %10s\n' "$count" "${sorted[$((${#sorted[@]} / 2))]}" \
        "${sorted[0]}" "${sorted[-1]}"
done
