#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every presentation makes its sound, heard where it arrives: the real program on a virtual X
# display with a window manager and a tray (icewm), a private PulseAudio whose null sink is
# recorded, and a fake clock that reaches the reminders' minutes seconds after the start.
#   soundrun.sh <kestrin-executable> <kestrin_e2e_data-executable>
# A run of fourteen presentations, consecutive and overlapping: Previews of a sound file, twice
# of the alert and of a looped file (left open); at 10:30 five due reminders on top of that
# Preview, one after the other (the alert twice, a missing file, a file, a looped file); three
# Previews of the alert; at 10:31 two more (the alert, a looped file). Each is heard as it comes
# (runs of alerts among them), a looped one goes on until its popup closes and stops then, and
# the next presentation's sound replaces a loop that plays.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
writer="$2"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool icewm faketime python3 pulseaudio pactl parec pacat paplay
theme=/usr/share/sounds/freedesktop/stereo/dialog-warning.oga
[ -f "$theme" ] || { echo "SKIP: the freedesktop sound theme is not installed"; exit 77; }

name=soundrun
budget=170
poll=0.1
e2e_setup

start_xvfb
make_home
start_icewm
start_pulse
echo "display $DISPLAY, sound server $PULSE_SERVER"

# --- the reminders ----------------------------------------------------------------------------
sounds="$home/sounds"
mkdir -p "$sounds"
python3 "$soundcheck" tone "$sounds/chime.wav" 1000 0.5
python3 "$soundcheck" tone "$sounds/loop.wav" 2000 0.4
day="2026-12-22"
"$writer" sounds "$XDG_DATA_HOME/kestrin" "$day" \
    "A1 Alert|10:30||0" "A2 Alert|10:30||0" "A3 Missing|10:30|$sounds/missing.wav|1" \
    "A4 Chime|10:30|$sounds/chime.wav|0" "A5 Loop|10:30|$sounds/loop.wav|1" \
    "B1 Alert|10:31||0" "B2 Loop|10:31|$sounds/loop.wav|1" ||
    fail "the reminders could not be written"

# --- the program, on a clock half a minute before the first due minute ------------------------
start_recording
fake_start="$day 10:29:25"
real_start="$(date +%s)"
# Only the wall clock is faked: the sound stacks keep time by the monotonic clock.
start_kestrin env FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "@$fake_start"
fake_now() { echo $(($(date -u -d "$fake_start" +%s) + $(date +%s) - real_start)); }
in_tray() { [ -n "$(xdotool search --onlyvisible --class '^kestrin$' 2>/dev/null)" ]; }
wait_until 30 in_tray || fail "no tray icon after start"
sleep 1 # the tray and the program finish the icon's embedding
second_start # shows the window of the program in the tray
[ "$code" -eq 0 ] || fail "a second start ended with exit code $code"
wait_until 10 titled_present "Kestrin! v1.0" || fail "the program does not show its window"
main="$(window_titled "Kestrin! v1.0")"
echo "ok 1 - started at $fake_start (fake), its window shown"

# --- presenting and closing -------------------------------------------------------------------
# seen: when the popup titled $1 was first seen.
wait_popup() {
    wait_until "${2:-10}" titled_present "Alarm: $1" || fail "no popup for \"$1\""
    seen="$(now_s)"
    shot "$1"
}
# A popup ignores keys and clicks for its first second and a half.
close_popup() {
    local popup
    popup="$(window_titled "Alarm: $1")"
    sleep 1.6
    focus "$popup"
    click_close "$popup"
    wait_until 10 titled_absent "Alarm: $1" || fail "Close does not close \"$1\""
    closed="$(now_s)"
}
plus() { python3 -c 'import sys; print(float(sys.argv[1]) + float(sys.argv[2]))' "$1" "$2"; }
# The sound begins with the presentation, before the popup is seen.
heard_with() { expect heard "$1" "$(plus "$seen" -1)" "$(plus "$seen" 1.5)" "$2"; }
preview() { # the row (from 0) of the reminder called $1, with its popup left open
    focus "$main"
    xdotool key Home
    for ((i = 0; i < $2; i++)); do xdotool key Down; done
    sleep 0.2
    xdotool key alt+p
    wait_popup "$1"
}

preview "A4 Chime" 3
heard_with chime "preview of a sound file"
close_popup "A4 Chime"
preview "A1 Alert" 0
heard_with other "preview of a reminder without a sound file"
close_popup "A1 Alert"
preview "A2 Alert" 1
heard_with other "the next preview of a reminder without a sound file"
close_popup "A2 Alert"
preview "B2 Loop" 6
heard_with loop "preview of a looped sound file"
loop_preview_seen="$seen"
echo "ok 2 - four Previews, the last one, looped, left open"
[ "$(fake_now)" -lt "$(date -u -d "$day 10:30:00" +%s)" ] ||
    fail "the Previews took until the due minute"

# --- 10:30: five due reminders on top of the open Preview -------------------------------------
wait_popup "A1 Alert" $(($(date -u -d "$day 10:30:00" +%s) - $(fake_now) + 15))
heard_with other "due alert on top of a looped Preview"
expect heard loop "$(plus "$loop_preview_seen" 1)" "$(plus "$seen" -1)" \
    "the Preview's loop until the next presentation"
expect silent loop "$(plus "$seen" 1)" "$(plus "$seen" 2)" "the loop replaced by the alert"
close_popup "A1 Alert"
wait_popup "A2 Alert"
heard_with other "the next due alert, right after the first closed"
close_popup "A2 Alert"
wait_popup "A3 Missing"
heard_with other "due reminder whose looped sound file is missing"
close_popup "A3 Missing"
wait_popup "A4 Chime"
heard_with chime "due sound file"
expect silent loop "$(plus "$seen" -1)" "$(plus "$seen" 1.5)" "no loop stopped before comes back"
close_popup "A4 Chime"
wait_popup "A5 Loop"
heard_with loop "due looped sound file"
expect heard loop "$(plus "$seen" 1)" "$(plus "$seen" 1.5)" "the loop after its first round"
close_popup "A5 Loop"
expect silent loop "$(plus "$closed" 1)" "$(plus "$closed" 3)" "the loop stopped at close"
close_popup "B2 Loop" # the Preview beneath
echo "ok 3 - the five reminders of 10:30 presented one after the other"

# --- while 10:31 comes: three alerts in a row, each Preview closed before the next ------------
preview "A1 Alert" 0
heard_with other "a third alert in a row"
close_popup "A1 Alert"
preview "A2 Alert" 1
heard_with other "a fourth alert in a row"
close_popup "A2 Alert"
preview "A3 Missing" 2
heard_with other "a fifth alert in a row, for a missing file"
close_popup "A3 Missing"
echo "ok 3b - three Previews of the alert in a row"

# --- 10:31: two more --------------------------------------------------------------------------
wait_popup "B1 Alert" $(($(date -u -d "$day 10:31:00" +%s) - $(fake_now) + 15))
heard_with other "due alert of the next minute"
close_popup "B1 Alert"
wait_popup "B2 Loop"
heard_with loop "due looped sound file of the next minute"
close_popup "B2 Loop"
expect silent loop "$(plus "$closed" 1)" "$(plus "$closed" 2.5)" "the last loop stopped at close"
sleep 2.5
echo "ok 4 - the two reminders of 10:31 presented"

check_recording
echo "ok 5 - each presentation was heard"

sigterm_kestrin 5 "the program is still running 5 s after SIGTERM"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code on SIGTERM"
echo "ok 6 - SIGTERM ends the program within 5 s with exit code 0"
echo "PASS"
