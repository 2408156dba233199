#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Reminders whose minute nobody examined, on the real program and a fake clock that this script
# moves under it (libfaketime, wall clock only: the program's timers keep real time).
#   missed.sh <kestrin> <kestrin_e2e_data> sleep          the wall clock jumps over a due minute
#                                                         while the program runs: "Missed reminders"
#   missed.sh <kestrin> <kestrin_e2e_data> restart        stopped before a due minute, started
#                                                         after it: "Missed reminders", and a Once
#                                                         reminder that deletes itself is deleted
# The modes below run under a window manager (icewm), with a tray and a notification service of
# their own on a session bus of their own (e2ehelper standin tray), so that the program starts
# into the tray and what the "Missed reminders" window lists is heard there:
#   missed.sh <kestrin> <kestrin_e2e_data> stepback <e2ehelper>  a clock a day ahead is set back:
#                                                         the minute it lands in pops up within
#                                                         two seconds, and the next in its minute
#   ... landing <e2ehelper>   set back half an hour into the minute of a reminder, which pops up
#                             within two seconds
#   ... logout <e2ehelper>    SIGTERM while the first of three popups of a minute is open: the
#                             next start lists all three
#   ... unclean <e2ehelper>   SIGKILL after a popup was answered: the next start (in the same
#                             minute, and later) lists nothing again, and LastCheck never goes back
#   ... jump <e2ehelper>      a short jump ahead: the minute it lands in pops up within two
#                             seconds, the next in its own minute
#   ... dst <e2ehelper>       Europe/Berlin, the night daylight saving begins: the reminder of the
#                             skipped hour is listed while the program runs
#   ... snooze <e2ehelper>    "remind again in 10 minutes", then the session ends: the tray's
#                             tooltip tells of it before and after a restart, and a start after
#                             its time lists it
#   ... zone <e2ehelper>      the system's time zone changes while the program runs (a traveller's
#                             laptop: /etc/localtime replaced, seen through a mount namespace of the
#                             program's own): the next tick is in the new zone's minute
# A clock set by hand or by a time server is noticed as soon as it is set: the system tells the
# program's timer (Linux). The fake clock cannot tell the system, so these modes move it and then
# tell the system that its clock was set (e2ehelper clockset, which leaves the clock where it
# was); where this process may not set the clock, the two-second limits are not checked.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
writer="$2"
mode="$3"
helper="${4:-}"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool python3

name="missed-$mode"
budget=120
e2e_setup
use_fake_clock
fail_details() {
    local log
    for log in kestrin standin; do
        if [ -s "$work/$log.log" ]; then
            echo "--- $log:"
            tail -n 40 "$work/$log.log"
        fi
    done
    [ -f "$settings" ] && { echo "--- settings:"; cat "$settings"; }
    return 0
}

# --- the display and a home of its own ---------------------------------------------------------
start_xvfb
make_home
# No bus at all: neither a tray elsewhere nor the machine's own sleep notices reach the program.
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-system-bus"
datadir="$XDG_DATA_HOME/kestrin"
data="$datadir/kestrin.dat"
settings="$XDG_CONFIG_HOME/kestrin/registry.reg"
data_lacks_text() { ! data_holds_text "$1"; }

# --- the fake clock (use_fake_clock) -------------------------------------------------------------
# The fake clock is set to this UTC time, and the system is told that its clock was set, as when
# the user sets it. Leaves the real time of the step in $stepped_ns, and told=0 when the system
# could not be told.
step_clock() {
    set_clock "$1"
    stepped_ns="$(date +%s%N)"
    told=1
    local rc=0
    "$helper" clockset || rc=$?
    if [ "$rc" -eq 77 ]; then
        told=0
        echo "note: this process may not set the clock; the step is seen at the minute armed for"
    elif [ "$rc" -ne 0 ]; then
        fail "e2ehelper clockset failed"
    fi
}
# The window has come within two seconds of the step (real time).
came_at_once() {
    local ms=$((($(date +%s%N) - stepped_ns) / 1000000))
    [ "$told" -eq 0 ] || [ "$ms" -le 2000 ] || fail "$1 came $ms ms after the clock was set"
    echo "   $1: $ms ms after the clock was set"
}

# The fake clock comes from a file, so the library is preloaded here and not through faketime.
# With $zonefile set, the program runs in a mount namespace of its own in which /etc/localtime
# is that file, so the test can change the system's time zone for it alone.
zonefile=""
launch_kestrin() {
    local run=()
    if [ -n "$zonefile" ]; then
        run=(unshare --mount --propagation private -- sh -c \
            'mount --bind "$1" /etc/localtime && shift && exec "$@"' sh "$zonefile")
    fi
    env "${fake_clock_env[@]}" "${run[@]}" "$exe" >>"$work/kestrin.log" 2>&1 &
    kestrin_pid=$!
    wrapper_pid=""
    pids+=("$kestrin_pid")
}
start_kestrin() {
    launch_kestrin
    wait_until 30 titled_present "Kestrin! v1.0" || fail "the program did not show its window"
}
stop_kestrin() { # as the session's end does: SIGTERM runs the close steps
    sigterm_kestrin 15 "the program did not end on SIGTERM"
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code"
}
last_check_is() { grep -q "^\"LastCheck\"=\"$1\"" "$settings"; }

# --- a desktop with a window manager, a tray and a notification service -------------------------
with_desktop() {
    need_tools icewm dbus-daemon
    [ -x "$helper" ] || fail "no e2ehelper given for mode $mode"
    start_icewm
    start_session_bus
    start_standin_tray "$helper"
}
start_in_tray() { into_tray launch_kestrin; }
missed_notices_since() {
    tail -n +"$(($1 + 1))" "$work/standin.log" | grep -c 'summary=Missed reminders' || true
}
# The tray icon's tooltip, as the tray reads it over the bus.
tray_tooltip() {
    gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
        --method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>/dev/null
}
tooltip_says() { tray_tooltip | grep -qF -- "$1"; }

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
    with_desktop
    "$writer" list "$datadir" "Landed|1|2026-12-01|10:32|0" "After step|1|2026-12-01|10:33|0"
    # A day ahead: the timer is armed for 10:33 of the wrong day when the clock is put right into
    # 10:32 of the day before. It looks at once: 10:32 is due again, and 10:33 comes in its minute.
    set_clock "2026-12-23 10:32:30"
    start_in_tray
    step_clock "$(date -u -d "@$(($(fake_now) - 86400 + 4))" '+%Y-%m-%d %H:%M:%S')"
    shot stepped-back
    wait_until 30 titled_present "Alarm: Landed" ||
        fail "no popup for 10:32, the minute the clock was set back into"
    came_at_once "the popup of 10:32"
    wait_until 40 titled_present "Alarm: After step" || fail "no popup at 10:33 after the step back"
    seen="$(fake_now)"
    [ "$(date -u -d "@$seen" +%F)" = 2026-12-22 ] || fail "the popups came on the wrong day"
    shot popups
    titled_absent "Missed reminders" || fail "setting the clock back gave a Missed reminders window"
    echo "ok - after the clock was set back a day, the minute it landed in pops up at once, the next in its minute"
    ;;
landing)
    with_desktop
    "$writer" list "$datadir" "Landed|1|2026-12-01|10:10|0"
    # Half an hour back, into 10:10:30, while the timer waits for 10:41: it looks at once.
    set_clock "2026-12-22 10:40:45"
    start_in_tray
    step_clock "2026-12-22 10:10:30"
    wait_until 30 titled_present "Alarm: Landed" ||
        fail "no popup for 10:10 after the clock was set back into it"
    came_at_once "the popup of 10:10"
    [ "$(fake_now)" -lt "$(date -u -d "2026-12-22 10:12" +%s)" ] || fail "the popup came late"
    shot popup
    echo "ok - set back half an hour into 10:10, the 10:10 reminder pops up at once"
    ;;
logout)
    with_desktop
    "$writer" list "$datadir" "Alpha|1|2026-12-01|10:31|0" "Bravo|1|2026-12-01|10:31|0" \
        "Charlie|1|2026-12-01|10:31|0"
    set_clock "2026-12-22 10:30:30"
    start_in_tray
    wait_until 40 titled_present "Alarm: Alpha" || fail "no popup at 10:31"
    shot first-popup
    # The session ends while the first popup waits for an answer.
    stop_kestrin
    last_check_is "2026-12-22T10:30Z" ||
        fail "LastCheck does not stay before 10:31, whose popups were not all shown"
    echo "ok - SIGTERM with the first popup of 10:31 open leaves LastCheck at 10:30"
    told="$(log_lines)"
    start_in_tray
    wait_until 15 missed_told_since "$told" Alpha Bravo Charlie ||
        fail "the next start does not list the three reminders of 10:31"
    titled_present "Missed reminders" || fail "no Missed reminders window"
    shot missed
    echo "ok - the next start lists all three reminders of 10:31"
    ;;
unclean)
    with_desktop
    "$writer" list "$datadir" "Tea|1|2026-12-01|10:31|0"
    # An earlier run that ended cleanly.
    set_clock "2026-12-22 10:30:25"
    start_in_tray
    stop_kestrin
    start_in_tray
    wait_until 45 titled_present "Alarm: Tea" || fail "no popup at 10:31"
    answer_popup "Alarm: Tea"
    wait_until 5 last_check_is "2026-12-22T10:31Z" ||
        fail "LastCheck is not recorded right after the popup was answered"
    echo "ok - LastCheck is recorded as the program runs, right after a popup"
    kill -KILL "$kestrin_pid"
    reap_kestrin
    told="$(log_lines)"
    # In the same minute: nothing comes again, and a clean end does not move LastCheck back.
    start_in_tray
    sleep 2
    [ "$(missed_notices_since "$told")" -eq 0 ] || fail "a start after SIGKILL lists Tea again"
    titled_absent "Missed reminders" || fail "a start after SIGKILL shows Missed reminders"
    stop_kestrin
    last_check_is "2026-12-22T10:31Z" || fail "a restart within 10:31 moved LastCheck back"
    set_clock "2026-12-22 10:40:00"
    start_in_tray
    sleep 2
    [ "$(missed_notices_since "$told")" -eq 0 ] || fail "a later start lists Tea again"
    shot later
    echo "ok - after SIGKILL, starts in the same minute and later list nothing again"
    ;;
jump)
    with_desktop
    "$writer" list "$datadir" "Three|1|2026-12-01|10:03|0" "Four|1|2026-12-01|10:04|0"
    # The timer waits for 10:03 when the clock jumps a minute ahead into 10:03: it looks at once,
    # and 10:04 comes in its minute, while the popup of 10:03 is still open.
    set_clock "2026-12-22 10:02:25"
    start_in_tray
    step_clock "$(date -u -d "@$(($(fake_now) + 60))" '+%Y-%m-%d %H:%M:%S')"
    wait_until 30 titled_present "Alarm: Three" || fail "no popup for 10:03"
    came_at_once "the popup of 10:03"
    wait_until 45 titled_present "Alarm: Four" ||
        fail "no popup for 10:04 while the one of 10:03 is open"
    [ "$(fake_now)" -lt "$(date -u -d "2026-12-22 10:04:30" +%s)" ] ||
        fail "the popup of 10:04 came late"
    shot both
    echo "ok - after a short jump ahead, 10:03 pops up at once and 10:04 in its minute"
    ;;
dst)
    with_desktop
    export TZ=Europe/Berlin
    "$writer" list "$datadir" "Night walk|1|2031-03-01|02:30|0"
    # 01:59:25 CET, 30 March 2031: at 02:00 the clock goes on to 03:00.
    set_clock "2031-03-30 00:59:25"
    start_in_tray
    told="$(log_lines)"
    wait_until 60 missed_told_since "$told" "Night walk" ||
        fail "the reminder of the skipped hour is not listed"
    shot missed
    titled_absent "Alarm: Night walk" || fail "the reminder of the skipped hour popped up"
    echo "ok - the night daylight saving begins, the reminder of 02:30 is listed"
    ;;
snooze)
    with_desktop
    need_tools gdbus
    "$writer" list "$datadir" "Dentist|1|2026-12-01|10:31|0"
    again="$datadir/kestrin.again"
    set_clock "2026-12-22 10:30:30"
    start_in_tray
    wait_until 40 titled_present "Alarm: Dentist" || fail "no popup at 10:31"
    popup="$(window_titled "Alarm: Dentist")"
    sleep 1.6
    focus "$popup"
    pick_minutes "$popup" 3 # 10 minutes
    shot ten-minutes
    click_close "$popup"
    wait_until 10 titled_absent "Alarm: Dentist" || fail "Close does not close the popup"
    wait_until 5 grep -q '"Description": "Dentist"' "$again" ||
        fail "the reminder to be shown again is not kept beside the data file"
    wait_until 5 tooltip_says 'Dentist again at 10:4' ||
        fail "the tray's tooltip does not tell of it: $(tray_tooltip)"
    tooltip_says 'Your Reminder' || fail "the tooltip lost its first line: $(tray_tooltip)"
    echo "ok - put off for 10 minutes: kept in $again, told in the tooltip: $(tray_tooltip)"
    stop_kestrin
    grep -q '"Description": "Dentist"' "$again" || fail "the session's end lost the reminder"
    set_clock "2026-12-22 10:35:00"
    start_in_tray
    wait_until 10 tooltip_says 'Dentist again at 10:4' ||
        fail "after a restart the tooltip does not tell of it: $(tray_tooltip)"
    stop_kestrin
    echo "ok - after the session's end and a new start it is still waiting"
    told="$(log_lines)"
    set_clock "2026-12-22 10:55:00"
    start_in_tray
    wait_until 15 missed_told_since "$told" Dentist ||
        fail "a start after its time does not list it in Missed reminders"
    shot missed
    wait_until 5 test ! -e "$again" || fail "the listed reminder is still kept to be shown again"
    tooltip_says 'again at' && fail "the tooltip still tells of it: $(tray_tooltip)"
    echo "ok - a start after its time lists it in Missed reminders"
    ;;
zone)
    need_tools unshare mount
    [ -f /usr/share/zoneinfo/Etc/UTC ] && [ -f /usr/share/zoneinfo/Etc/GMT-2 ] ||
        { echo "SKIP: the time zone files are not installed"; exit 77; }
    unshare --mount --propagation private -- true 2>/dev/null ||
        { echo "SKIP: this process may not make a mount namespace"; exit 77; }
    with_desktop
    # The zone is the system's: no TZ, which would fix it for the program's life.
    unset TZ
    zonefile="$work/localtime"
    cp /usr/share/zoneinfo/Etc/UTC "$zonefile"
    # The C library reads the zone's file again only when its inode or its modification time in
    # whole seconds has changed: the change below must not fall in the same second as this copy.
    touch -d "2000-01-01 00:00:00" "$zonefile"
    "$writer" list "$datadir" "Traveller|1|2026-12-01|12:31|0"
    # 10:30:40 UTC, and the zone is UTC: the timer waits for 10:31.
    set_clock "2026-12-22 10:30:40"
    start_in_tray
    titled_absent "Alarm: Traveller" || fail "a popup before the zone changed"
    # Landed two hours east (Etc/GMT-2 is UTC+2): the next tick reads 12:31.
    cat /usr/share/zoneinfo/Etc/GMT-2 >"$zonefile"
    wait_until 40 titled_present "Alarm: Traveller" ||
        fail "no popup at 12:31 in the new zone: the tick after the change did not follow it"
    [ "$(fake_now)" -lt "$(date -u -d "2026-12-22 10:32" +%s)" ] ||
        fail "the popup came after the first tick in the new zone"
    shot new-zone
    running || fail "the program ended"
    echo "ok - the time zone changed while the program ran: the next tick is in the new zone"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS"
