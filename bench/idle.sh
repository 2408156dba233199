#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Idle cost: the program running with 1,000 reminders, none due. Reports the resident memory
# after start, and over the measured time the CPU time used and the wake-ups (voluntary context
# switches, from /proc/<pid>/status) of the main thread and of all threads together. With nothing
# waiting to be shown again, its minute timer should be the only reason to wake.
#   bench/idle.sh [--no-tray] [SECONDS] [COUNT]    default: 300 seconds, 1000 reminders
# By default a window manager with a tray (icewm) runs on the private display, and Kestrin
# waits hidden in its tray as it does on a desktop; --no-tray measures it on a bare display,
# with its main window shown.
# Needs a build with the benchmarks (KESTRIN_BUILD, default build-test/), Xvfb, xdotool, icewm.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
tray=1
if [ "${1:-}" = "--no-tray" ]; then
    tray=0
    shift
fi
need Xvfb xdotool
[ "$tray" -eq 1 ] && need icewm
check_build

seconds="${1:-300}"
count="${2:-1000}"

# Voluntary context switches of every thread of the process, one "thread count" line each.
switches_all() {
    local status n
    for status in /proc/"$app_pid"/task/*/status; do
        n=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$status" 2>/dev/null || echo 0)
        echo "$(basename "$(dirname "$status")") ${n:-0}"
    done
}
# The switches between two readings: a thread that ended in between is left out (its count went
# with it), one that started counts from 0.
switches_between() {
    awk 'NR == FNR { before[$1] = $2; next }
         { sum += $2 - (($1 in before) ? before[$1] : 0) }
         END { print sum + 0 }' <(printf '%s\n' "$1") <(printf '%s\n' "$2")
}
switches_main() { awk '/^voluntary_ctxt_switches/ {print $2}' /proc/"$app_pid"/status; }
# User and system CPU time of the whole process, in milliseconds.
cpu_ms() {
    local ticks
    ticks=$(awk '{print $14 + $15}' /proc/"$app_pid"/stat)
    echo $((ticks * 1000 / $(getconf CLK_TCK)))
}
rss_kb() { awk '/^VmRSS/ {print $2}' /proc/"$app_pid"/status; }

start_display
make_home "$count"
wm_pid=""
if [ "$tray" -eq 1 ]; then
    icewm >"$work/icewm.log" 2>&1 &
    wm_pid=$!
    # The tray exists once icewm owns the tray selection of screen 0.
    until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do sleep 0.05; done
    sleep 1
fi
start_kestrin
if [ "$tray" -eq 1 ]; then
    # Hidden in the tray: start-up is over once it has stored how far it examined the minutes.
    settings="$XDG_CONFIG_HOME/kestrin/registry.reg"
    for _ in $(seq 600); do
        grep -q '^"LastCheck"' "$settings" 2>/dev/null && break
        sleep 0.05
    done
    if xdotool search --onlyvisible --name '^Kestrin! v1\.0$' >/dev/null 2>&1; then
        echo "note: the main window is shown: Kestrin found no tray" >&2
    fi
else
    wait_for_window
fi
# Let start-up's own work (the first paint, fonts, the sound backend) settle.
sleep 3
rss=$(rss_kb)
threads=$(ls /proc/"$app_pid"/task | wc -l)
main0=$(switches_main)
all0=$(switches_all)
cpu0=$(cpu_ms)
sleep "$seconds"
main1=$(switches_main)
all1=$(switches_all)
cpu1=$(cpu_ms)
stop_kestrin
[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null

minutes=$(awk -v s="$seconds" 'BEGIN {printf "%.2f", s / 60}')
echo "reminders:                  $count ($([ "$tray" -eq 1 ] && echo "in the tray" || echo "no tray, window shown"))"
echo "resident memory after start: $((rss / 1024)) MiB ($rss KiB), $threads threads"
echo "measured:                   $seconds s"
echo "CPU time:                   $((cpu1 - cpu0)) ms"
echo "wake-ups, main thread:      $((main1 - main0)) ($(awk -v n=$((main1 - main0)) -v m="$minutes" 'BEGIN {printf "%.1f", n / m}') a minute)"
all=$(switches_between "$all0" "$all1")
echo "wake-ups, all threads:      $all ($(awk -v n="$all" -v m="$minutes" 'BEGIN {printf "%.1f", n / m}') a minute)"
