#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command line's time, from starting `kestrin --add/--edit/--remove/--list` to its end, with
# data files of 1,000 and 10,000 reminders by default:
#   - without a running Kestrin: the command reads the data file, changes it and saves it;
#   - with Kestrin running (on a private X display, its window shown): the command hands its
#     request to it through the hand-over socket and waits for the answer;
#   - with a session bus (dbus-daemon installed): gdbus calling Add on the running Kestrin.
#   bench/commands.sh [RUNS] [COUNT...]        default: 10 runs, 1000 10000
# Needs a build with the benchmarks (KESTRIN_BUILD, default build-test/), Xvfb and xdotool.
# Prints the median and the range of each; the first run of each (cold caches) is not counted.
# Targets: a command against a running Kestrin under 50 ms, one without under 150 ms with
# 10,000 reminders.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need Xvfb xdotool
check_build

runs="${1:-10}"
shift || true
counts=("$@")
[ ${#counts[@]} -eq 0 ] && counts=(1000 10000)

bus_pid=""
stop_bus() { [ -z "$bus_pid" ] || { kill "$bus_pid" 2>/dev/null; wait "$bus_pid" 2>/dev/null || true; }; }
trap 'stop_bus; cleanup' EXIT

# Runs a command $runs + 1 times, each time with the run's number in place of @; prints the
# median, the fastest and the slowest in ms, the first run left out.
measure() {
    local label="$1" count="$2" run t0 t1 times=() sorted
    shift 2
    for run in $(seq 0 "$runs"); do
        local args=("${@//@/$run}")
        t0=$(now_ns)
        "${args[@]}" >/dev/null || { echo "failed: ${args[*]}" >&2; exit 1; }
        t1=$(now_ns)
        [ "$run" -eq 0 ] && continue
        times+=($(((t1 - t0) / 1000)))
    done
    sorted=($(printf '%s\n' "${times[@]}" | sort -n))
    ms() { printf '%d.%01d' $(($1 / 1000)) $((($1 % 1000) / 100)); }
    printf '%-34s %10s %10s %10s %10s\n' "$label" "$count" "$(ms "${sorted[$((${#sorted[@]} / 2))]}")" \
        "$(ms "${sorted[0]}")" "$(ms "${sorted[-1]}")"
}

start_display
printf '%-34s %10s %10s %10s %10s\n' what reminders median_ms min_ms max_ms
for count in "${counts[@]}"; do
    make_home "$count"
    # No bus for the command runs: nothing of the desktop is asked.
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    measure "--add, no Kestrin running" "$count" "$kestrin" --add "Bench @" --at 10:00 --date 2030-01-01
    measure "--edit, no Kestrin running" "$count" "$kestrin" --edit "Bench @" --at 11:00
    measure "--remove, no Kestrin running" "$count" "$kestrin" --remove "Bench @"
    measure "--list --json, no Kestrin running" "$count" "$kestrin" --list --json

    start_kestrin
    wait_for_window
    measure "--add, Kestrin running" "$count" "$kestrin" --add "Bench @" --at 10:00 --date 2030-01-01
    measure "--edit, Kestrin running" "$count" "$kestrin" --edit "Bench @" --at 11:00
    measure "--remove, Kestrin running" "$count" "$kestrin" --remove "Bench @"
    measure "--list --json, Kestrin running" "$count" "$kestrin" --list --json
    stop_kestrin

    if command -v dbus-daemon >/dev/null && command -v gdbus >/dev/null; then
        mkfifo "$work/busfd-$count"
        dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/busfd-$count" \
            >/dev/null 2>&1 &
        bus_pid=$!
        read -r address <"$work/busfd-$count"
        DBUS_SESSION_BUS_ADDRESS="$address" QT_QPA_PLATFORM=xcb "$kestrin" >"$work/kestrin.log" 2>&1 &
        app_pid=$!
        export DBUS_SESSION_BUS_ADDRESS="$address"
        until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner org.orvane.Kestrin 2>/dev/null | grep -q true; do
            sleep 0.01
        done
        measure "gdbus Add, Kestrin running" "$count" gdbus call --session --dest org.orvane.Kestrin \
            --object-path /org/orvane/Kestrin --method org.orvane.Kestrin1.Add \
            "{'description': <'Bus @'>, 'time': <'10:00'>, 'date': <'2030-01-01'>}"
        stop_kestrin
        stop_bus
        bus_pid=""
    fi
done
