#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A stack of popups while the user types in another window, under a window manager (icewm), on a
# clock that this script moves under the program and a stand-in logind that says the machine
# woke, so that each minute's reminder comes at once: 20 popups, then the 21st reminder in the
# "Missed reminders" window. The keyboard stays with the window in use, and never goes from one
# of the program's quiet windows to another:
#   1. the popups and the Missed reminders window come up without taking it;
#   2. the user clicks the Missed reminders window (the popups block it): the keyboard goes back
#      to the window in use, not to the top popup, and typing there closes nothing;
#   3. the user turns to the top popup and closes it with Enter: the keyboard goes back to the
#      window in use, not to the next popup;
#   4. the user is in the top popup when another reminder's popup comes over it: the keyboard goes
#      back to the window in use, not to the new popup.
#   popupstack.sh <kestrin-executable> <e2ehelper-executable> <kestrin_e2e_data-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
helper="$2"
writer="$3"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$helper" ] || { echo "FAIL: $helper is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool icewm xev dbus-daemon

name=popupstack
budget=150
poll=0.1
e2e_setup
use_fake_clock
fail_details() {
    local log
    for log in kestrin logind; do
        [ -s "$work/$log.log" ] && { echo "--- $log:"; tail -n 30 "$work/$log.log"; }
    done
    echo "--- keys the window in use received: $(keys_since 0)"
    return 0
}

# --- the display, the window manager, a system bus with a stand-in logind ---------------------
start_xvfb
make_home
start_icewm
sleep 1
start_standin_logind "$helper"

# --- the window the user types in ----------------------------------------------------------------
xev -name "typing here" -geometry 500x400+20+20 >"$work/xev.log" 2>&1 &
pids+=($!)
wait_until 10 titled_present "typing here" || fail "the typing window did not appear"
typing="$(window_titled "typing here")"
focus "$typing"
# The keys the typing window received after line $1 of its log, each once (xev tells presses and
# releases); a key pressed in one window and released in another shows as its release only.
key_lines() { wc -l <"$work/xev.log"; }
keys_since() {
    tail -n +"$(($1 + 1))" "$work/xev.log" |
        sed -n '/^KeyPress/,/^$/s/.*keysym 0x[0-9a-f]*, \([A-Za-z_]*\)).*/\1/p' | tr '\n' ' '
}
# types text (letters) and Enter into whatever has the keyboard; fails unless the typing window
# received exactly that.
types_into_typing() {
    local mark
    mark="$(key_lines)"
    xdotool type --delay 40 "$1"
    xdotool key Return
    sleep 0.5
    local expected
    expected="$(printf '%s' "$1" | sed 's/./& /g')Return "
    [ "$(keys_since "$mark")" = "$expected" ] ||
        fail "$2: the typing window received \"$(keys_since "$mark")\", not \"$expected\""
}

# --- the program and its reminders, one a minute -------------------------------------------------
entries=()
for i in $(seq 1 22); do
    entries+=("R$(printf %02d "$i")|1|2026-12-01|10:$(printf %02d "$i")|0")
done
"$writer" list "$XDG_DATA_HOME/kestrin" "${entries[@]}" || fail "could not write the data file"
set_clock "2026-12-22 10:00:40"
start_kestrin env "${fake_clock_env[@]}"
wait_until 30 test -s "$XDG_DATA_HOME/kestrin/kestrin.dat.lock" || fail "the program did not start"
sleep 2
focus "$typing"

popups() { xdotool search --onlyvisible --name '^Alarm: R' 2>/dev/null | wc -l; }
at_least() { [ "$(popups)" -ge "$1" ]; }
# The clock moves into minute $1 and the machine "wakes": that minute is examined at once.
minute() {
    set_clock "2026-12-22 10:$(printf %02d "$1"):20"
    echo >&7
}

# --- 1. twenty popups and the Missed reminders window come up quietly ----------------------------
for i in $(seq 1 20); do
    minute "$i"
    wait_until 15 at_least "$i" || fail "the popup of minute $i did not come ($(popups) open)"
done
minute 21
wait_until 15 titled_present "Missed reminders" || fail "the 21st reminder opened no Missed reminders window"
sleep 2 # everything up for a while: the popups no longer ignore keys
shot stack
is_active "$typing" || fail "the popups or the Missed reminders window took the keyboard"
types_into_typing "hello" "with 20 popups up"
[ "$(popups)" -eq 20 ] || fail "typing elsewhere closed popups: $(popups) left"
echo "ok 1 - 20 popups and the Missed reminders window up, the keyboard still with the window in use"

# --- 2. the user clicks the Missed reminders window ----------------------------------------------
missed="$(window_titled "Missed reminders")"
eval "$(xdotool getwindowgeometry --shell "$missed")"
xdotool mousemove --window "$missed" $((WIDTH - 40)) $((HEIGHT - 15)) click 1
sleep 0.7
shot missed-clicked
wait_until 5 is_active "$typing" || fail "clicking the blocked Missed reminders window gave the keyboard to $(xdotool getactivewindow getwindowname 2>/dev/null)"
types_into_typing "ok" "after a click on the Missed reminders window"
[ "$(popups)" -eq 20 ] || fail "typing after the click closed popups: $(popups) left"
echo "ok 2 - a click on the blocked Missed reminders window: the keyboard goes back, no popup closes"

# --- 3. the user closes the top popup with Enter -------------------------------------------------
top="$(window_titled "Alarm: R20")"
[ -n "$top" ] || fail "no popup R20"
timeout 5 xdotool windowactivate --sync "$top" 2>/dev/null || true
wait_until 5 is_active "$top" || fail "the top popup does not take the keyboard when chosen"
sleep 0.3
xdotool key Return
wait_until 5 titled_absent "Alarm: R20" || fail "Enter does not close the popup the user chose"
wait_until 5 is_active "$typing" || fail "closing the top popup gave the keyboard to $(xdotool getactivewindow getwindowname 2>/dev/null)"
shot top-closed
types_into_typing "abc" "after the top popup closed"
[ "$(popups)" -eq 19 ] || fail "the keys after the close closed more popups: $(popups) left"
echo "ok 3 - the popup the user closed hands the keyboard back to the window in use, not to the next"

# --- 4. a new popup comes over the one the user is in ---------------------------------------------
top="$(window_titled "Alarm: R19")"
timeout 5 xdotool windowactivate --sync "$top" 2>/dev/null || true
wait_until 5 is_active "$top" || fail "popup R19 does not take the keyboard when chosen"
minute 22
wait_until 15 titled_present "Alarm: R22" || fail "the popup of minute 22 did not come"
wait_until 5 is_active "$typing" || fail "with a popup over the one in use the keyboard is with $(xdotool getactivewindow getwindowname 2>/dev/null)"
sleep 1
shot popup-over
types_into_typing "def" "after a popup came over the one in use"
[ "$(popups)" -eq 20 ] || fail "typing closed popups: $(popups) left"
echo "ok 4 - a popup over the one in use: the keyboard goes back to the window in use"

sigterm_kestrin 15 "the program does not end on SIGTERM"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code"
echo "PASS"
