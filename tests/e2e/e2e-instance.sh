#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One Kestrin per data file, on its own virtual X display with a tray (icewm):
#   - a second start whose runtime folder differs (su without a login session) ends with exit
#     code 0 and brings up the running program's window;
#   - a start while the running program cannot answer (stopped) says so in a box and ends with
#     a failure, instead of ending without a word;
#   - random bytes where the lock lies do not keep the program from starting;
#   - a folder where the lock goes is named as what it is, not as a running program.
# Usage: e2e-instance.sh <kestrin-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool xwininfo icewm

name=instance
budget=100
e2e_setup
stopped=""
before_cleanup() { [ -z "$stopped" ] || kill -CONT "$stopped" 2>/dev/null; }
fail_details() {
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; cat "$log"; }
    done
}
ended() { ! kill -0 "$1" 2>/dev/null; }

# --- the display and the tray ------------------------------------------------------------------
start_xvfb
make_home
mkdir -p "$work/run1" "$work/run2"
chmod 700 "$work/run1" "$work/run2"
export XDG_RUNTIME_DIR="$work/run1"
data="$XDG_DATA_HOME/kestrin/kestrin.dat"
lock="$data.lock"

start_icewm
sleep 1

# The program, started in the background with a runtime folder of its choosing; its id in $pid.
start() {
    local runtime="$1" log="$2"
    XDG_RUNTIME_DIR="$runtime" "$exe" >"$work/$log.log" 2>&1 &
    pid=$!
    pids+=("$pid")
}
# The running program has settled: its lock names it and its data file is written.
holds_lock() { [ -s "$data" ] && grep -aq "^pid=$1\$" "$lock" 2>/dev/null; }

# --- 1. a second start under another runtime folder hands over ---------------------------------
start "$work/run1" first
first=$pid
wait_until 30 holds_lock "$first" || fail "the first start does not hold the lock $lock"
sleep 1
titled_absent "Kestrin! v1.0" || fail "the main window is shown at start although there is a tray"
shot first-in-tray

start "$work/run2" second
second=$pid
wait_until 20 ended "$second" || fail "a second start under another runtime folder keeps running"
reap "$second"
[ "$code" -eq 0 ] || fail "the second start ended with exit code $code"
wait_until 10 titled_present "Kestrin! v1.0" || fail "the second start does not show the first's window"
[ "$(xdotool search --onlyvisible --name '^Kestrin! v1\.0$' | wc -l)" -eq 1 ] ||
    fail "more than one main window after the second start"
shot handed-over
echo "ok 1 - a second start under another runtime folder ends with 0 and shows the running window"

# --- 2. a running program that cannot answer is named, not passed over -------------------------
kill -STOP "$first"
stopped="$first"
start "$work/run2" third
third=$pid
wait_until 20 titled_present "Error" || fail "no message while the running program does not answer"
! ended "$third" || fail "the start ended before its message was read"
shot not-answering
# OK is the box's default button. A slow build may still be mapping the box: ask again.
for try in 1 2 3; do
    box="$(window_titled "Error")"
    [ -n "$box" ] && timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null || true
    sleep 0.4
    xdotool key Return 2>/dev/null || true
    wait_until 5 ended "$third" && break
done
ended "$third" || fail "the start does not end once its message is closed"
reap "$third"
[ "$code" -ne 0 ] || fail "a start that could not run ended with exit code 0"
kill -CONT "$first"
stopped=""
echo "ok 2 - while the running program cannot answer, a start says so and ends with code $code"

kill -TERM "$first"
wait_until 10 ended "$first" || fail "the first does not end on SIGTERM"
reap "$first"
[ "$code" -eq 0 ] || fail "the first ended with exit code $code"
[ ! -e "$lock" ] || fail "the lock stays behind after the program ended"

# --- 3. random bytes where the lock lies -------------------------------------------------------
head -c 400 /dev/urandom >"$lock"
# An earlier version kept its lock in the runtime folder.
head -c 400 /dev/urandom >"$work/run1/kestrin-$(id -u).lock"
rm -f "$data"
start "$work/run1" fourth
fourth=$pid
wait_until 30 holds_lock "$fourth" || fail "random bytes in the lock keep the program from starting"
shot after-random-lock
kill -TERM "$fourth"
wait_until 10 ended "$fourth" || fail "the program does not end on SIGTERM"
reap "$fourth"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code"
echo "ok 3 - random bytes in the lock: the program starts, runs and ends as usual"

# --- 4. a folder where the lock goes -------------------------------------------------------------
# Nothing runs: the start says what is in the way, and claims no running program.
mkdir "$lock"
touch "$lock/inside"
start "$work/run1" fifth
fifth=$pid
wait_until 20 titled_present "Error" || fail "no message with a folder in the lock's place"
shot folder-in-the-way
for try in 1 2 3; do
    box="$(window_titled "Error")"
    [ -n "$box" ] && timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null || true
    sleep 0.4
    xdotool key Return 2>/dev/null || true
    wait_until 5 ended "$fifth" && break
done
ended "$fifth" || fail "the start does not end once its message is closed"
reap "$fifth"
[ "$code" -ne 0 ] || fail "a start that could not run ended with exit code 0"
said="Kestrin cannot start: the lock file $lock is a folder."
grep -qxF "kestrin: $said" "$work/fifth.log" || fail "the start did not say \"$said\""
! grep -q "running already" "$work/fifth.log" || fail "a folder in the way is told as a running program"
[ -d "$lock" ] && [ -e "$lock/inside" ] || fail "the folder in the lock's place was touched"
echo "ok 4 - a folder in the lock's place: \"$said\", exit code $code"
echo "PASS"
