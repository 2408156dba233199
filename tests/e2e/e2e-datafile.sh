#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program with data files it cannot simply read, on its own virtual X display without a
# window manager:
#   a named pipe and a link to /dev/zero in place of kestrin.dat: start-up goes on, SIGTERM ends
#     the program with exit code 0, and the pipe, the link and the device are as they were;
#   a file cut short: its box is shown, the file is kept aside whole, the reminders read stay;
#   a file that is no reminder file (its magic string is wrong): the one box "Kestrin!" with
#     its old words and no error box, the file kept aside whole;
#   a 5 GB sparse file whose reminders come first: they load with little memory, the file is
#     renamed aside (not copied) and kestrin.dat holds the reminders.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every box there.
set -euo pipefail

exe="$1"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool python3 truncate

name=datafile
budget=100
e2e_setup

start_xvfb
make_home
folder="$XDG_DATA_HOME/kestrin"
data="$folder/kestrin.dat"

# Started as it is: no faketime, so the shell's own id is the program's.
start_kestrin() {
    "$exe" >"$work/kestrin.log" 2>&1 &
    kestrin_pid=$!
    pids+=("$kestrin_pid")
}
window_shown() { [ -n "$(xdotool search --onlyvisible --class '^kestrin$' 2>/dev/null)" ]; }
# SIGTERM, and the program's exit code in $code.
end_kestrin() {
    sigterm_kestrin 10 "SIGTERM does not end the program"
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code after SIGTERM"
}
fresh_folder() {
    rm -rf "$folder"
    mkdir -p "$folder"
}
# A data file of two reminders in the C locale's formats; with "cut" its last 10 bytes are gone.
write_reminders() {
    python3 - "$1" "${2:-}" <<'PY'
import sys
def s(t):
    b = t.encode("cp1252")
    return bytes([6, len(b)]) + b
def reminder(name):
    return (s(name) + s("10:30:00") + s("03/15/2001") + bytes([2, 1, 9]) + s("03/15/2001")
            + s("Text of " + name) + s("") + s("") + bytes([8, 8, 9]))
data = s("KSTN10") + bytes([1]) + reminder("Dentist") + reminder("Taxes") + bytes([0])
if sys.argv[2] == "cut":
    data = data[:-10]
open(sys.argv[1], "wb").write(data)
PY
}
kept_copies() { find "$folder" -maxdepth 1 -name 'kestrin.dat.damaged-*' | sort; }

# --- a named pipe, a link to /dev/zero ---------------------------------------------------------
for kind in pipe zero; do
    fresh_folder
    if [ "$kind" = pipe ]; then mkfifo "$data"; else ln -s /dev/zero "$data"; fi
    start_kestrin
    wait_until 20 window_shown || fail "$kind: the program shows nothing (start-up blocked?)"
    shot "$kind"
    sleep 1
    running || fail "$kind: the program ended by itself"
    end_kestrin
    if [ "$kind" = pipe ]; then
        [ -p "$data" ] || fail "the named pipe is gone or replaced"
    else
        [ -L "$data" ] && [ "$(readlink "$data")" = /dev/zero ] || fail "the link was replaced"
        [ -c /dev/zero ] || fail "/dev/zero is no longer a device"
    fi
    [ "$(find "$folder" -mindepth 1 | wc -l)" -eq 1 ] ||
        fail "$kind: files beside it: $(ls -A "$folder")"
    echo "ok - $kind in place of kestrin.dat: start-up went on, SIGTERM ended it, left as it was"
done

# --- a file cut short --------------------------------------------------------------------------
fresh_folder
write_reminders "$data" cut
cp "$data" "$work/cut.dat"
start_kestrin
wait_until 20 window_shown || fail "cut file: no box at start"
shot cut
sleep 0.5
end_kestrin
copies="$(kept_copies)"
[ "$(wc -l <<<"$copies")" -eq 1 ] && [ -n "$copies" ] || fail "cut file: kept copies: '$copies'"
cmp -s "$copies" "$work/cut.dat" || fail "cut file: the copy is not the file as it was"
grep -aqF Dentist "$data" || fail "cut file: the reminder read before the damage is gone"
! grep -aqF Taxes "$data" || fail "cut file: the damaged reminder was written back"
echo "ok - a file cut short: kept as $(basename "$copies"), the reminder before the damage stays"

# --- a wrong magic string ----------------------------------------------------------------------
fresh_folder
write_reminders "$data"
python3 - "$data" <<'PY'
import sys
data = open(sys.argv[1], "rb").read().replace(b"KSTN10", b"KSTN99", 1)
open(sys.argv[1], "wb").write(data)
PY
cp "$data" "$work/magic.dat"
start_kestrin
wait_until 20 titled_present "Kestrin!" || fail "wrong magic: no box at start"
shot magic
sleep 1
[ "$(xdotool search --onlyvisible --name '^Kestrin!$' | wc -l)" -eq 1 ] ||
    fail "wrong magic: more than one box"
# Answered, it is the last word: no error box follows it.
xdotool windowfocus --sync "$(window_titled "Kestrin!")" 2>/dev/null || true
sleep 0.3
xdotool key Return
wait_until 10 titled_absent "Kestrin!" || fail "wrong magic: Enter does not close the box"
window_or_error() { titled_present "Kestrin! v1.0" || titled_present "Error"; }
wait_until 20 window_or_error || fail "wrong magic: the main window is not shown"
sleep 1
titled_absent "Error" || fail "wrong magic: an error box after the old words"
end_kestrin
copies="$(kept_copies)"
[ -n "$copies" ] && [ "$(wc -l <<<"$copies")" -eq 1 ] || fail "wrong magic: kept: '$copies'"
cmp -s "$copies" "$work/magic.dat" || fail "wrong magic: the copy is not the file as it was"
echo "ok - a wrong magic string: one box with the old words, the file kept as $(basename "$copies")"

# --- a 5 GB sparse file ------------------------------------------------------------------------
fresh_folder
write_reminders "$data"
truncate -s 5G "$data"
[ "$(du -k "$data" | cut -f1)" -lt 1024 ] || { echo "SKIP: no sparse files here"; exit 77; }
start_kestrin
wait_until 30 window_shown || fail "sparse file: no box at start"
shot sparse
hwm_kb="$(awk '/^VmHWM/ { print $2 }' "/proc/$kestrin_pid/status")"
[ "$hwm_kb" -lt 400000 ] || fail "sparse file: the program took $hwm_kb KiB"
end_kestrin
copies="$(kept_copies)"
[ -n "$copies" ] && [ "$(wc -l <<<"$copies")" -eq 1 ] || fail "sparse file: kept: '$copies'"
[ "$(stat -c %s "$copies")" -eq $((5 * 1024 * 1024 * 1024)) ] || fail "sparse file: not whole"
[ "$(du -k "$copies" | cut -f1)" -lt 1024 ] || fail "sparse file: copied, its holes filled in"
[ "$(stat -c %s "$data")" -lt 4096 ] || fail "sparse file: kestrin.dat was not replaced"
grep -aqF Dentist "$data" && grep -aqF Taxes "$data" || fail "sparse file: reminders lost"
echo "ok - a 5 GB sparse file: renamed aside whole, reminders kept, $hwm_kb KiB at most"
echo "PASS"
