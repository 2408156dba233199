#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A reminder falls due while the user types in another window, on a virtual X display with a
# window manager (icewm) and a session bus of its own with a stand-in notification service:
#   - first, a first start into the tray on a bus with no notification service records no notice;
#     then, with the stand-in, a first start says where the program went, and a second does not;
#   - the popup comes up on top, but the keyboard stays with the window in use: "hello", Enter and
#     a blank typed there all arrive there, and the popup stays open;
#   - the desktop's notification service hears of the reminder, and of the popup's end; a click on
#     the notification (asked of the stand-in with gdbus, where it is installed) brings the popup
#     to the front with the keyboard;
#   - once the popup has been up for a moment, Enter in it closes it.
#   focus.sh <kestrin-executable> <e2ehelper-executable> <kestrin_e2e_data-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
helper="$2"
writer="$3"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$helper" ] || { echo "FAIL: $helper is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool icewm faketime xev dbus-daemon

name=focus
budget=100
poll=0.1
e2e_setup
fail_details() {
    local log
    for log in kestrin standin xev; do
        if [ -s "$work/$log.log" ]; then
            echo "--- $log:"
            tail -n 40 "$work/$log.log"
        fi
    done
}

# --- the display, the window manager, the bus ---------------------------------------------------
start_xvfb
make_home
start_icewm
start_session_bus "dbus-daemon did not start"

# --- a first start on a bus without a notification service tells nothing, so records nothing ----
"$exe" >"$work/unserved.log" 2>&1 &
run_pid=$!
pids+=("$run_pid")
wait_until 15 test -s "$XDG_DATA_HOME/kestrin/kestrin.dat" || fail "the unserved start wrote no data file"
sleep 2 # the bus has answered that nobody serves notifications
kill -TERM "$run_pid"
wait "$run_pid" || fail "the unserved start did not end cleanly on SIGTERM"
forget "$run_pid"
! grep -q '^"TrayNotice"=dword:00000001' "$XDG_CONFIG_HOME/kestrin/registry.reg" ||
    fail "the notice counts as given although no service showed it"
rm -f "$XDG_DATA_HOME/kestrin/kestrin.dat"
echo "ok 0a - without a notification service the tray notice is not recorded as given"

"$helper" standin >"$work/standin.log" 2>&1 &
pids+=($!)
wait_until 10 grep -q '^ready$' "$work/standin.log" || fail "the stand-in notification service did not start"

# --- a first start into the tray says where the program went, once -----------------------------
# News of the program, not a reminder: normal urgency (1), never critical (2).
told() { grep -q '^notify .*urgency=1 .*summary=Kestrin is running in the tray body=' "$work/standin.log"; }
for run in first second; do
    "$exe" >"$work/$run.log" 2>&1 &
    run_pid=$!
    pids+=("$run_pid")
    wait_until 15 test -s "$XDG_DATA_HOME/kestrin/kestrin.dat" || fail "the $run start wrote no data file"
    if [ "$run" = first ]; then
        wait_until 10 told || fail "a first start into the tray tells nothing, or not with normal urgency"
    else
        sleep 2
    fi
    kill -TERM "$run_pid"
    wait "$run_pid" || fail "the $run start did not end cleanly on SIGTERM"
    forget "$run_pid"
    grep -q '^"TrayNotice"=dword:00000001' "$XDG_CONFIG_HOME/kestrin/registry.reg" ||
        fail "the notice is not recorded in the settings"
done
[ "$(grep -c 'summary=Kestrin is running in the tray' "$work/standin.log")" -eq 1 ] ||
    fail "the tray notice came again at a later start"
echo "ok 0 - a first start into the tray is told once through the notification service"
rm -f "$XDG_DATA_HOME/kestrin/kestrin.dat"

# --- the window the user types in ---------------------------------------------------------------
xev -name "typing here" -geometry 500x400+20+20 >"$work/xev.log" 2>&1 &
pids+=($!)
wait_until 10 titled_present "typing here" || fail "the typing window did not appear"
typing="$(window_titled "typing here")"
timeout 5 xdotool windowactivate --sync "$typing" 2>/dev/null || true
wait_until 5 is_active "$typing" || fail "the typing window does not take the focus"

# --- the program, a reminder due in a few seconds -----------------------------------------------
fake_start="2026-12-22 10:29:35"
fake_start_s="$(date -u -d "$fake_start" +%s)"
description="Stretch your legs"
text="Walk around the block"
data="$XDG_DATA_HOME/kestrin/kestrin.dat"
mkdir -p "$(dirname "$data")"
"$writer" reminder "$data" "$description" "2026-12-22T10:30:00" "$text" ||
    fail "could not write the data file"

start_kestrin faketime -f "@$fake_start"
# Start-up may have taken the focus by itself (it must not): the user is typing in the other window.
sleep 2
timeout 5 xdotool windowactivate --sync "$typing" 2>/dev/null || true
wait_until 5 is_active "$typing" || fail "the typing window lost the focus at start-up"
shot started

popup_title="Alarm: $description"
wait_until 60 titled_present "$popup_title" || fail "no popup \"$popup_title\""
popup="$(window_titled "$popup_title")"
shot popup
popup_seen_s=$SECONDS

# The user goes on typing, unaware: the keys go to whichever window has the keyboard.
xdotool type --delay 40 "hello"
xdotool key Return space
sleep 0.5
shot typed
is_active "$typing" || fail "the popup took the focus from the window in use"
titled_present "$popup_title" || fail "typing meant for another window closed the popup"
keys="$(sed -n 's/.*keysym 0x[0-9a-f]*, \([A-Za-z_]*\)).*/\1/p' "$work/xev.log" | tr '\n' ' ')"
# xev reports each key twice, pressed and released.
expected="h h e e l l l l o o Return Return space space "
[ "$keys" = "$expected" ] || fail "the typing window received \"$keys\", not \"$expected\""
echo "ok 1 - popup up and on top; \"hello\", Enter and a blank went to the window in use"

# --- the desktop's notification -----------------------------------------------------------------
notified() { grep -q '^notify .*summary=Alarm: ' "$work/standin.log"; }
wait_until 10 notified || fail "no notification reached the notification service"
line="$(grep '^notify .*summary=Alarm: ' "$work/standin.log" | head -n 1)"
for part in "app=Kestrin " "icon=kestrin " "urgency=2 " "timeout=0 " "suppress-sound=true " \
    "actions=default,Show,remind-again,Remind me in 5 minutes,dismiss,Dismiss " \
    "summary=$popup_title body=$text"; do
    grep -qF -- "$part" <<<"$line" || fail "the notification lacks \"$part\": $line"
done
[ "$(grep -c '^notify .*summary=Alarm: ' "$work/standin.log")" -eq 1 ] || fail "more than one notification"
echo "ok 2 - the notification service was told: $line"

# --- the user clicks the notification ------------------------------------------------------------
id="$(sed -n 's/^notify id=\([0-9]*\) .*/\1/p' <<<"$line")"
if command -v gdbus >/dev/null; then
    gdbus call --session --dest org.freedesktop.Notifications \
        --object-path /org/freedesktop/Notifications \
        --method org.freedesktop.Notifications.InvokeDefault "$id" >/dev/null ||
        fail "the stand-in service does not take the click"
    wait_until 5 is_active "$popup" || fail "a click on the notification does not bring the popup up"
    shot notification-clicked
    echo "ok 3a - a click on the notification brings the popup to the front with the keyboard"
fi

# --- the user turns to the popup ----------------------------------------------------------------
timeout 5 xdotool windowactivate --sync "$popup" 2>/dev/null || true
wait_until 5 is_active "$popup" || fail "the popup does not take the focus when chosen"
# It ignores keys for its first moment, a second and a half.
while [ $((SECONDS - popup_seen_s)) -lt 3 ]; do sleep 0.2; done
xdotool key Return
wait_until 10 titled_absent "$popup_title" || fail "Enter in the popup does not close it"
closed() { grep -q "^close id=$id\$" "$work/standin.log"; }
wait_until 10 closed || fail "the notification was not withdrawn when the popup closed"
shot closed
echo "ok 3b - Enter in the popup closes it; its notification is withdrawn"

kill "$kestrin_pid"
wait_until 15 ended || fail "the program does not end on a request to"
echo "PASS"
