#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Start-up and exit, side by side with the floor: the time from starting the executable to its
# main window being mapped on a private X display without a tray (the window then shows at once),
# its memory then (resident and peak), and the time from SIGTERM to its end. The floor program
# (a bare Qt window with a table of 20 rows) runs in the same rounds, and so does a second Kestrin
# executable when KESTRIN_BEFORE names one (an older build, for before and after): one run of
# each in turn per round, every run on the same processors, so a machine whose speed drifts
# affects all of them alike.
#   bench/startup.sh [RUNS] [COUNT...]         default: 7 runs, 20 100000 1000000
#   KESTRIN_BENCH_RULES=1 bench/startup.sh ...  every reminder with a rule beyond the five kinds,
#                                              in the calendar file beside the data file
# Environment: KESTRIN_CPUS the processors to pin to (default 2,3), KESTRIN_BEFORE another
# kestrin executable, KESTRIN_BUILD the build folder (default build-test/), KESTRIN_LANG the
# locale the programs and the data files are in (default en_US.UTF-8: a real collation and the
# 12-hour clock).
# Needs a build with the benchmarks, Xvfb. The first round (cold caches) is not counted. Prints,
# per count and program, the medians and ranges, and per round the ratio to the floor.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need Xvfb
check_build
floor="$build/bench/kestrin_floor"
startwait="$build/bench/kestrin_startwait"
for tool in "$floor" "$startwait"; do
    [ -x "$tool" ] || {
        echo "Build $tool first: cmake --build ${build#$here/} --target kestrin_floor kestrin_startwait" >&2
        exit 2
    }
done
before="${KESTRIN_BEFORE:-}"
[ -z "$before" ] || [ -x "$before" ] || { echo "KESTRIN_BEFORE=$before is not an executable" >&2; exit 2; }
cpus="${KESTRIN_CPUS:-2,3}"
lang="${KESTRIN_LANG:-en_US.UTF-8}"

runs="${1:-7}"
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(20 100000 1000000)

start_display
echo "load: $(uptime | sed 's/.*load average/load average/'); pinned to processors $cpus; $lang"

# A home made once per count: the data file, and one start and end of the program so that the
# settings exist, as for a user's every start but the first. Each run starts from a copy of it.
template_home() {
    local template="$work/template-$1" rules=()
    [ "${KESTRIN_BENCH_RULES:-0}" = 1 ] && rules=(--rules)
    mkdir -p "$template/.config" "$template/.local/share" "$template/runtime"
    chmod 700 "$template/runtime"
    LANG="$lang" HOME="$template" XDG_CONFIG_HOME="$template/.config" \
        XDG_DATA_HOME="$template/.local/share" "$gendata" "${rules[@]}" "$1" \
        "$template/.local/share/kestrin" >/dev/null
    run_in "$template" "$startwait" --exit --settle 0 -- "$kestrin" >/dev/null
    echo "$template"
}

run_in() {
    local home="$1"
    shift
    no_bus env -u SESSION_MANAGER -u LC_ALL -u LC_TIME -u LC_COLLATE LANG="$lang" HOME="$home" \
        XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_RUNTIME_DIR="$home/runtime" "$@"
}

# One run: a fresh copy of the template; prints the watcher's line.
one_run() {
    local template="$1" program="$2" home="$work/run"
    rm -rf "$home"
    cp -a "$template" "$home"
    # The settings name the data folder by its full path: the copy's own, or every run would read
    # and write the template's files.
    sed -i "s|$template/|$home/|g" "$home/.config/kestrin/registry.reg"
    run_in "$home" "$startwait" --cpus "$cpus" --exit -- "$program"
}

field() { sed -n "s/.*\\b$1=\\([0-9.]*\\).*/\\1/p"; }
median() { sort -g | awk '{v[NR] = $1} END {if (NR) print v[int((NR + 1) / 2)]; else print "-"}'; }
range() { sort -g | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'; }

programs=(floor kestrin)
[ -n "$before" ] && programs+=(before)
printf '%-8s %-8s %9s %13s %9s %9s %10s %8s\n' reminders program start_ms range rss_MiB peak_MiB exit_ms x_floor
for count in "${counts[@]}"; do
    template="$(template_home "$count")"
    declare -A lines=()
    for program in "${programs[@]}"; do lines[$program]=""; done
    for round in $(seq 0 "$runs"); do
        for program in "${programs[@]}"; do
            case "$program" in
            floor) exe="$floor" ;;
            kestrin) exe="$kestrin" ;;
            before) exe="$before" ;;
            esac
            line="$(one_run "$template" "$exe")"
            [ "$round" -eq 0 ] && continue
            lines[$program]+="$line"$'\n'
        done
    done
    floor_starts=($(printf '%s' "${lines[floor]}" | field start_ms))
    for program in "${programs[@]}"; do
        data="${lines[$program]}"
        starts=($(printf '%s' "$data" | field start_ms))
        ratio="-"
        if [ "$program" != floor ]; then
            # Round by round, so each ratio compares runs made under the same load.
            ratio="$(for k in "${!starts[@]}"; do
                awk -v a="${starts[$k]}" -v b="${floor_starts[$k]}" 'BEGIN {printf "%.2f\n", a / b}'
            done | median)"
        fi
        printf '%-8s %-8s %9s %13s %9s %9s %10s %8s\n' "$count" "$program" \
            "$(printf '%s\n' "${starts[@]}" | median)" "$(printf '%s\n' "${starts[@]}" | range)" \
            "$(printf '%s' "$data" | field rss_kib | median | awk '{printf "%.0f", $1 / 1024}')" \
            "$(printf '%s' "$data" | field hwm_kib | median | awk '{printf "%.0f", $1 / 1024}')" \
            "$(printf '%s' "$data" | field exit_ms | median)" "$ratio"
    done
    rm -rf "$template"
done
