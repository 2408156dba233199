#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reminders whose sounds cannot be played, on a machine that cannot play them: the real program on
# its own virtual X display, with a tray (icewm) and a fake clock that reaches the reminders'
# minute seconds after the start, and the media plugins of GStreamer hidden.
#   sounds.sh <kestrin-executable> <kestrin_e2e_data-executable> noserver|server
#     noserver  no sound server at all, and ALSA without a device
#     server    a private PulseAudio with a null sink
# Four reminders fall due in the same minute: one without a sound file (the alert), one with a
# WAV file, looped, one with a link to /dev/zero named zero.wav, one with a named pipe
# alarm.wav. Each popup comes on time, one after the other, the pipe is never opened, the program
# still answers a second start, and SIGTERM ends it at once with 0.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
writer="$2"
mode="${3:-noserver}"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool icewm faketime python3 mkfifo
[ "$mode" = noserver ] || need_tools pulseaudio pactl

name="sounds-$mode"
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

# --- the display, a home of its own, the tray, the sound --------------------------------------
start_xvfb
echo "display $DISPLAY"
make_home
start_icewm
# Whatever media plugins the machine has are out of reach, as on a system without them.
mkdir -p "$work/no-plugins"
export GST_PLUGIN_SYSTEM_PATH_1_0="$work/no-plugins" GST_PLUGIN_PATH_1_0="$work/no-plugins" \
    GST_REGISTRY_1_0="$work/gst-registry.bin"
if [ "$mode" = server ]; then
    start_pulse
else
    no_pulse
    : >"$work/asound.conf"
    export ALSA_CONFIG_PATH="$work/asound.conf"
fi
echo "sound server: ${PULSE_SERVER}"
sleep 1

# --- the reminders ----------------------------------------------------------------------------
# The fake clock starts 10 seconds before the reminders' minute and runs on at the real rate.
day="2026-12-22"
minute="10:30"
fake_start="$day 10:29:50"
sounds="$home/sounds"
mkdir -p "$sounds"
mkfifo "$sounds/alarm.wav"
ln -s /dev/zero "$sounds/zero.wav"
python3 "$soundcheck" tone "$sounds/chime.wav" 1000 0.5
"$writer" sounds "$XDG_DATA_HOME/kestrin" "$day" "Alert sound|$minute||0" \
    "Chime sound|$minute|$sounds/chime.wav|1" "Device sound|$minute|$sounds/zero.wav|1" \
    "Pipe sound|$minute|$sounds/alarm.wav|1" || fail "the reminders could not be written"

# --- the program ------------------------------------------------------------------------------
real_start="$(date +%s)"
start_kestrin env FAKETIME_DONT_FAKE_MONOTONIC=1 faketime -f "@$fake_start"
fake_now() { echo $(($(date -u -d "$fake_start" +%s) + $(date +%s) - real_start)); }
echo "ok 1 - started at $fake_start (fake), reminders due at $minute"

# --- the popups, one after the other, each on time --------------------------------------------
close_popup() {
    local popup
    popup="$(window_titled "$1")"
    sleep 1.6 # the popup ignores keys and clicks for its first second and a half
    focus "$popup"
    click_close "$popup"
    wait_until 10 titled_absent "$1" || fail "Close does not close \"$1\""
}
due_s="$(date -u -d "$day $minute" +%s)"
wait_until 30 titled_present "Alarm: Alert sound" || fail "no popup for the alert"
[ "$(fake_now)" -le $((due_s + 5)) ] ||
    fail "the first popup came $(($(fake_now) - due_s)) s into its minute"
shot alert-popup
close_popup "Alarm: Alert sound"
echo "ok 2 - the popup of the reminder without a sound file came within 5 s of its minute"

# Each next popup comes at once: nothing waits for the sound before it.
wait_until 5 titled_present "Alarm: Chime sound" || fail "no popup for the WAV within 5 s"
shot chime-popup
close_popup "Alarm: Chime sound"
echo "ok 3 - the popup of the looped WAV came at once, closed"
wait_until 5 titled_present "Alarm: Device sound" || fail "no popup for the /dev/zero sound"
shot device-popup
! pipe_has_reader "$sounds/alarm.wav" || fail "the pipe was opened while the device popup shows"
close_popup "Alarm: Device sound"
echo "ok 4 - popup for the link to /dev/zero, closed"
wait_until 5 titled_present "Alarm: Pipe sound" || fail "no popup for the pipe sound"
shot pipe-popup
sleep 0.5
! pipe_has_reader "$sounds/alarm.wav" || fail "the pipe was opened as a sound file"
close_popup "Alarm: Pipe sound"
echo "ok 5 - popup for the named pipe, the pipe never opened, closed"

# --- the program still answers: a second start shows its window ------------------------------
second_start
[ "$code" -eq 0 ] || fail "a second start ended with exit code $code: $(cat "$work/second.log")"
wait_until 10 titled_present "Kestrin! v1.0" || fail "the running program does not show its window"
shot restored
echo "ok 6 - a second start hands over and the running program shows its window"

# --- SIGTERM ends it at once ------------------------------------------------------------------
sigterm_kestrin 5 "the program is still running 5 s after SIGTERM"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code on SIGTERM"
echo "ok 7 - SIGTERM ends the program within 5 s with exit code 0"
echo "PASS"
