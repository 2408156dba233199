#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Session and system buses that take the connection and never answer (a stand-in socket for
# each, named by DBUS_SESSION_BUS_ADDRESS and DBUS_SYSTEM_BUS_ADDRESS), on a virtual X display:
#   silentbus.sh <kestrin> <e2ehelper> tray [limit]     icewm supplies a tray: the icon is there
#                                                       within limit seconds (5) of the start
#   silentbus.sh <kestrin> <e2ehelper> notray [limit]   no tray: the main window is there within
#                                                       limit seconds
#   silentbus.sh <kestrin> <e2ehelper> watcher [limit]  a session bus that answers, on which the
#                                                       tray's StatusNotifierItem watcher holds its
#                                                       name and never answers (a hung panel), and
#                                                       icewm's tray: the icon within limit seconds
# In each the program has tried the buses, shows no message about them, answers SIGTERM within
# the limit with exit code 0, and a second start hands over to it.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
helper="$2"
mode="$3"
limit="${4:-5}"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$helper" ] || { echo "FAIL: $helper is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
case "$mode" in
tray) need_tools Xvfb xdotool xwininfo icewm ;;
watcher) need_tools Xvfb xdotool xwininfo icewm dbus-daemon ;;
notray) need_tools Xvfb xdotool ;;
*) echo "FAIL: unknown mode $mode"; exit 1 ;;
esac

name="silentbus-$mode"
budget=60
poll=0.1
e2e_setup
fail_details() {
    local log
    for log in silentbus mutewatcher kestrin second; do
        [ -s "$work/$log.log" ] && { echo "--- $log:"; tail -n 40 "$work/$log.log"; }
    done
    return 0
}

start_xvfb
make_home
[ "$mode" != notray ] && start_icewm && sleep 1

if [ "$mode" = watcher ]; then
    start_session_bus
    "$helper" mutewatcher >"$work/mutewatcher.log" 2>&1 &
    pids+=($!)
    wait_until 10 grep -q '^ready$' "$work/mutewatcher.log" || fail "the mute watcher did not start"
    buses=(system)
else
    buses=(session system)
fi
"$helper" silentbus "$work/session-bus" "$work/system-bus" >"$work/silentbus.log" 2>&1 &
pids+=($!)
wait_until 10 grep -q '^ready$' "$work/silentbus.log" || fail "the silent buses did not start"
[ "$mode" = watcher ] || export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session-bus"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system-bus"

# --- the start ----------------------------------------------------------------------------------
started_ms() { echo $(($(date +%s%N) / 1000000)); }
t0="$(started_ms)"
start_kestrin
if [ "$mode" != notray ]; then
    what="the tray icon"
    shown() { icon_present; }
else
    what="the main window"
    shown() { titled_present "Kestrin! v1.0"; }
fi
wait_until "$limit" shown || fail "$what is not there within $limit s of the start"
took=$(($(started_ms) - t0))
shot started
for bus in "${buses[@]}"; do
    grep -q "^connection $work/$bus-bus\$" "$work/silentbus.log" ||
        fail "the program never tried the $bus bus, so this proves nothing"
done
[ "$mode" != watcher ] || grep -q '^asked ' "$work/mutewatcher.log" ||
    fail "the program never asked the watcher, so this proves nothing"
sleep 1
titled_absent "Error" || fail "a message about the buses"
[ "$mode" = notray ] || titled_absent "Kestrin! v1.0" || fail "the main window is shown beside the tray"
echo "ok 1 - $what after $took ms with the buses ($mode) silent, and no message"

# --- a second start hands over, SIGTERM ends it -------------------------------------------------
second_start
[ "$code" -eq 0 ] || fail "the second start ended with exit code $code"
wait_until 10 titled_present "Kestrin! v1.0" || fail "the second start does not show the window"
echo "ok 2 - a second start hands over and ends with 0"

t0="$(started_ms)"
sigterm_kestrin "$limit" "the program does not answer SIGTERM within $limit s"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code on SIGTERM"
echo "ok 3 - SIGTERM ends the program in $(($(started_ms) - t0)) ms with exit code 0"
echo "PASS"
