#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Another program writes the data file while the real program runs, under a window manager and on
# a fake clock:
#   the file is replaced (by a rename) with one that adds a reminder: it pops up at its minute, and
#     the program's own saves keep it;
#   a reminder whose check box was cleared in the list (in memory only) is changed there too, the
#     file rewritten in place: the program keeps its own version, the other one goes beside the
#     file in kestrin.dat.conflict-<date>-<time>, and a box says so once.
#   outside.sh <kestrin> <kestrin_e2e_data>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
writer="$2"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool icewm python3

name=outside
budget=110
e2e_setup
use_fake_clock

start_xvfb
make_home
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
start_icewm
datadir="$XDG_DATA_HOME/kestrin"
data="$datadir/kestrin.dat"

# --- the program on the fake clock (use_fake_clock) ----------------------------------------------
start_kestrin() {
    env "${fake_clock_env[@]}" "$exe" >>"$work/kestrin.log" 2>&1 &
    kestrin_pid=$!
    pids+=("$kestrin_pid")
}

# The other program: the program's own writer, into a folder of its own; "rename" puts its file in
# place as most programs save, "inplace" writes into the file that is there.
other_writes() {
    local how="$1"
    shift
    rm -rf "$work/other"
    "$writer" list "$work/other" "$@"
    if [ "$how" = rename ]; then
        mv "$work/other/kestrin.dat" "$data"
    else
        cat "$work/other/kestrin.dat" >"$data"
    fi
}
# Description, time and check box of every reminder in a data file, one line each.
reminders_in() {
    python3 - "$1" <<'PY'
import sys
data = open(sys.argv[1], "rb").read()
at = 0
def value():
    global at
    tag = data[at]; at += 1
    if tag in (6, 12):
        n = data[at] if tag == 6 else int.from_bytes(data[at:at + 4], "little")
        at += 1 if tag == 6 else 4
        text = data[at:at + n].decode("cp1252"); at += n
        return text
    if tag in (2, 3, 4):
        n = {2: 1, 3: 2, 4: 4}[tag]; at += n
        return None
    return tag == 9
value(); at += 1
while data[at] != 0:
    v = [value() for _ in range(12)]
    print(f"{v[0]} {v[1]} {'on' if v[11] else 'off'}")
PY
}
conflicts() { find "$datadir" -maxdepth 1 -name 'kestrin.dat.conflict-*' | sort; }

# --- start, and a second start that shows the window once the program listens -------------------
"$writer" list "$datadir" "Dentist|1|2026-12-01|11:30|0"
set_clock "2026-12-22 10:31:38"
start_kestrin
# Its lock taken, it listens for a second start (a sanitizer build takes a while to get there).
wait_until 30 test -e "$datadir/kestrin.dat.lock" || fail "the program did not take its lock"
second_start
wait_until 30 titled_present "Kestrin! v1.0" || fail "the program did not show its window"
main="$(window_titled "Kestrin! v1.0")"
shot started

# --- 1. replaced with a file that adds a reminder --------------------------------------------------
# Due in the first minute that starts at least 8 seconds from now: 10:32 unless the start was slow.
target_s=$((($(fake_now) + 8) / 60 * 60 + 60))
taxes="$(date -u -d "@$target_s" +%H:%M)"
other_writes rename "Dentist|1|2026-12-01|11:30|0" "Taxes|1|2026-12-01|$taxes|0"
wait_until $((target_s - $(fake_now) + 25)) titled_present "Alarm: Taxes" ||
    fail "the reminder another program added for $taxes never came"
seen="$(fake_now)"
[ "$(date -u -d "@$seen" +%H:%M)" = "$taxes" ] ||
    fail "the added reminder came at $(date -u -d "@$seen" +%T), not at $taxes"
shot popup
popup="$(window_titled "Alarm: Taxes")"
sleep 1.6 # the popup ignores keys and clicks for its first second and a half
focus "$popup"
xdotool mousemove --window "$popup" 61 208 click 1 # Close
wait_until 10 titled_absent "Alarm: Taxes" || fail "Close does not close the popup"
grep -q "^Taxes $taxes:00 on\$" <(reminders_in "$data") ||
    fail "the added reminder is not in the file: $(reminders_in "$data")"
echo "ok 1 - a reminder added by another program pops up at its minute and stays in the file"

# --- 2. changed on both sides ----------------------------------------------------------------------
focus "$main"
xdotool mousemove 0 0 # the pointer off the list, whose rows follow it
xdotool key Home
sleep 0.3
xdotool key space # the check box of the first row, Dentist
sleep 0.5
shot unchecked
grep -q '^Dentist 11:30:00 on$' <(reminders_in "$data") ||
    fail "a check box reached the file before any save: $(reminders_in "$data")"
other_writes inplace "Dentist|1|2026-12-01|11:45|0" "Taxes|1|2026-12-01|$taxes|0"
wait_until 15 titled_present "Kestrin!" || fail "no box says that the other version was kept aside"
shot told
kept="$(conflicts)"
[ -n "$kept" ] && [ "$(wc -l <<<"$kept")" -eq 1 ] || fail "kept aside: '$kept'"
[ "$(reminders_in "$kept")" = "Dentist 11:45:00 on" ] ||
    fail "the kept copy is not the other program's version: $(reminders_in "$kept")"
[ "$(reminders_in "$data" | tr '\n' ' ')" = "Dentist 11:30:00 off Taxes $taxes:00 on " ] ||
    fail "the file does not hold the program's own version: $(reminders_in "$data")"
box="$(window_titled "Kestrin!")"
focus "$box"
xdotool key Return
wait_until 10 titled_absent "Kestrin!" || fail "the box does not close"
sleep 1.5
titled_absent "Kestrin!" || fail "it was said more than once"
echo "ok 2 - changed on both sides: the own version stays, the other is kept in $(basename "$kept")"

sigterm_kestrin 15 "the program did not end on SIGTERM"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code"
[ "$(reminders_in "$data" | tr '\n' ' ')" = "Dentist 11:30:00 off Taxes $taxes:00 on " ] ||
    fail "the exit changed the file: $(reminders_in "$data")"
[ "$(conflicts | wc -l)" -eq 1 ] || fail "more copies at exit: $(conflicts)"
echo "PASS"
