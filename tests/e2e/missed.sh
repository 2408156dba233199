#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reminders whose minute nobody examined, on the real program and a fake clock that this script
# moves under it (libfaketime, wall clock only: the program's timers keep real time).
#   missed.sh <kestrin> <kestrin_e2e_data> sleep          the wall clock jumps over a due minute
#                                                         while the program runs: "Missed reminders"
#   missed.sh <kestrin> <kestrin_e2e_data> restart        stopped before a due minute, started
#                                                         after it: "Missed reminders", and a Once
#                                                         reminder that deletes itself is deleted
#   missed.sh <kestrin> <kestrin_e2e_data> stepback       a clock a day ahead is set back: the
#                                                         next due reminder still pops up
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
writer="$2"
mode="$3"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool python3
libfaketime="$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)"
[ -n "$libfaketime" ] || { echo "SKIP: libfaketime is not installed"; exit 77; }

name="missed-$mode"
budget=170
e2e_setup

# --- the display and a home of its own ---------------------------------------------------------
start_xvfb
make_home
# No bus at all: neither a tray elsewhere nor the machine's own sleep notices reach the program.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
datadir="$XDG_DATA_HOME/kestrin"
data="$datadir/kestrin.dat"
settings="$XDG_CONFIG_HOME/kestrin/registry.reg"
data_lacks_text() { ! data_holds_text "$1"; }

# --- the fake clock: an offset from real time, read afresh at every reading ----------------------
clockfile="$work/faketime"
set_clock() { # the fake wall clock reads this UTC time now, and runs on from there
    local target
    target="$(date -u -d "$1" +%s)"
    printf '%+d\n' $((target - $(date +%s))) >"$clockfile.new"
    mv "$clockfile.new" "$clockfile"
}
fake_now() { echo $(($(date +%s) + $(cat "$clockfile"))); }
fake_at_least() { [ "$(fake_now)" -ge "$(date -u -d "$1" +%s)" ]; }
# faketime preloads its library ahead of everything; a sanitizer build would refuse to start.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# The fake clock comes from a file, so the library is preloaded here and not through faketime.
start_kestrin() {
    LD_PRELOAD="$libfaketime" FAKETIME_TIMESTAMP_FILE="$clockfile" FAKETIME_NO_CACHE=1 \
        FAKETIME_DONT_FAKE_MONOTONIC=1 "$exe" >>"$work/kestrin.log" 2>&1 &
    kestrin_pid=$!
    pids+=("$kestrin_pid")
    wait_until 30 titled_present "Kestrin! v1.0" || fail "the program did not show its window"
}
stop_kestrin() { # as the session's end does: SIGTERM runs the close steps
    sigterm_kestrin 15 "the program did not end on SIGTERM"
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code"
}

case "$mode" in
sleep)
    "$writer" list "$datadir" "Sleepy walk|1|2026-12-01|10:31|0" "Not yet|1|2026-12-01|11:30|0"
    set_clock "2026-12-22 10:29:52"
    start_kestrin
    shot started
    titled_absent "Missed reminders" || fail "a Missed reminders window at start"
    # The laptop sleeps over 10:31; the timer, on real time, fires when its minute is up.
    set_clock "2026-12-22 10:45:02"
    wait_until 75 titled_present "Missed reminders" ||
        fail "no Missed reminders window after the clock jumped over 10:31"
    shot missed
    titled_absent "Alarm: Sleepy walk" || fail "the missed reminder popped up as if due"
    running || fail "the program ended"
    echo "ok - a sleep over a due minute gives the Missed reminders window"
    # Show presents the selected (first) row as at its minute.
    missed="$(window_titled "Missed reminders")"
    sleep 1.6 # it ignores keys and clicks for its first second and a half
    timeout 5 xdotool windowfocus --sync "$missed" 2>/dev/null || true
    sleep 0.4
    xdotool key --window "$missed" alt+s
    wait_until 10 titled_present "Alarm: Sleepy walk" || fail "Show does not present the reminder"
    shot shown
    titled_present "Missed reminders" || fail "the Missed reminders window went away with Show"
    echo "ok - Show presents the missed reminder"
    ;;
restart)
    "$writer" list "$datadir" "Logged off|1|2026-12-01|10:35|0" "Gone once|0|2026-12-22|10:40|1"
    set_clock "2026-12-22 10:29:50"
    start_kestrin
    shot first-run
    stop_kestrin
    grep -Eq '^"LastCheck"="2026-12-22T10:(28|29|30)Z"' "$settings" ||
        fail "no LastCheck at close: $(cat "$settings")"
    data_holds_text "Gone once" || fail "the Once reminder is gone before its minute"
    echo "ok - the close steps store LastCheck"
    # The start-up sweep would ask first about the Once reminder whose time has passed.
    sed -i 's/^"ObsoleteWarn"=dword:00000001/"ObsoleteWarn"=dword:00000000/' "$settings"

    set_clock "2026-12-22 10:50:10"
    start_kestrin
    wait_until 15 titled_present "Missed reminders" ||
        fail "no Missed reminders window at a start after the due minutes"
    shot missed
    wait_until 10 data_lacks_text "Gone once" ||
        fail "the missed Once reminder with delete after last is still in the data file"
    data_holds_text "Logged off" || fail "the Daily reminder was deleted"
    echo "ok - a start after the due minutes gives the Missed reminders window"
    ;;
stepback)
    "$writer" list "$datadir" "After step|1|2026-12-01|10:33|0"
    # A day ahead: 10:32 of the wrong day is examined, then the clock is put right.
    set_clock "2026-12-23 10:31:42"
    start_kestrin
    wait_until 40 fake_at_least "2026-12-23 10:32:03" || fail "the fake clock does not run"
    set_clock "$(date -u -d "@$(($(fake_now) - 86400))" '+%Y-%m-%d %H:%M:%S')"
    shot stepped-back
    wait_until 100 titled_present "Alarm: After step" ||
        fail "no popup at 10:33 after the clock was set back a day"
    seen="$(fake_now)"
    [ "$(date -u -d "@$seen" +%F)" = 2026-12-22 ] || fail "the popup came on the wrong day"
    shot popup
    titled_absent "Missed reminders" || fail "setting the clock back gave a Missed reminders window"
    echo "ok - after the clock was set back a day the next due reminder pops up"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS"
