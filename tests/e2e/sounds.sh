#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reminders whose sound file is no file: the real program on its own virtual X display, with a
# tray (icewm) and a fake clock that reaches the reminders' minute seconds after the start.
#   sounds.sh <kestrin-executable> <kestrin_e2e_data-executable>
# Two reminders fall due in the same minute, one with a link to /dev/zero named zero.wav as its
# sound, one with a named pipe alarm.wav. Both popups come, one after the other, the pipe is
# never opened, the program still answers a second start, and SIGTERM ends it at once with 0.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
writer="$2"
mode=sounds
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool icewm faketime python3 mkfifo

name="$mode"
budget=100 # seconds, well inside CTest's limit
e2e_setup

# A reader holds the pipe open: whoever opened it to play it would wait there for ever. Opening
# it for writing, when it succeeds, also lets that reader go again.
pipe_has_reader() {
    python3 -c 'import os, sys
try:
    fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
except OSError:
    sys.exit(1)
os.close(fd)' "$1"
}

# --- the display, a home of its own, the tray --------------------------------------------------
start_xvfb
echo "display $DISPLAY"
make_home
start_icewm
sleep 1

# --- the reminders ----------------------------------------------------------------------------
# The fake clock starts 20 seconds before the reminders' minute and runs on at the real rate.
day="2026-12-22"
minute="10:30"
fake_start="$day 10:29:40"
sounds="$home/sounds"
mkdir -p "$sounds"
mkfifo "$sounds/alarm.wav"
ln -s /dev/zero "$sounds/zero.wav"
"$writer" once "$XDG_DATA_HOME/kestrin" "$day" "$minute" \
    "Device sound" "$sounds/zero.wav" "Pipe sound" "$sounds/alarm.wav" ||
    fail "the reminders could not be written"

# --- the program ------------------------------------------------------------------------------
start_kestrin faketime -f "@$fake_start"
echo "ok 1 - started at $fake_start (fake), reminders due at $minute"

# --- the popups, one after the other ----------------------------------------------------------
close_popup() {
    local popup
    popup="$(window_titled "$1")"
    sleep 1.6 # the popup ignores keys and clicks for its first second and a half
    focus "$popup"
    xdotool mousemove --window "$popup" 61 208 click 1 # Close
    wait_until 10 titled_absent "$1" || fail "Close does not close \"$1\""
}
wait_until 60 titled_present "Alarm: Device sound" || fail "no popup for the /dev/zero sound"
shot device-popup
! pipe_has_reader "$sounds/alarm.wav" || fail "the pipe was opened while the first popup shows"
close_popup "Alarm: Device sound"
echo "ok 2 - popup for the link to /dev/zero, closed"

# The next presentation is where a player stuck in its last file would hold the program.
wait_until 10 titled_present "Alarm: Pipe sound" || fail "no popup for the pipe sound after the first"
shot pipe-popup
sleep 0.5
! pipe_has_reader "$sounds/alarm.wav" || fail "the pipe was opened as a sound file"
close_popup "Alarm: Pipe sound"
echo "ok 3 - popup for the named pipe, the pipe never opened, closed"

# --- the program still answers: a second start shows its window ------------------------------
second_start
[ "$code" -eq 0 ] || fail "a second start ended with exit code $code: $(cat "$work/second.log")"
wait_until 10 titled_present "Kestrin! v1.0" || fail "the running program does not show its window"
shot restored
echo "ok 4 - a second start hands over and the running program shows its window"

# --- SIGTERM ends it at once ------------------------------------------------------------------
sigterm_kestrin 5 "the program is still running 5 s after SIGTERM"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code on SIGTERM"
echo "ok 5 - SIGTERM ends the program within 5 s with exit code 0"
echo "PASS"
