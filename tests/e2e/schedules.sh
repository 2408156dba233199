#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Repeats beyond the five kinds, warnings and calendars, on the real program and a fake clock that
# this script moves under it, with a window manager (icewm), a tray and a notification service of
# their own on a session bus of their own (e2ehelper standin tray), and a stand-in logind that
# says the machine has woken, so that the program looks at the clock at once after each move:
#   schedules.sh <kestrin> <e2ehelper> editor     a repeat built in the editor's Repeat window
#                                                 (Monday and Wednesday at 09:00) falls due on
#                                                 Monday and Wednesday, not on Tuesday
#   schedules.sh <kestrin> <e2ehelper> warning    a warning 5 minutes before comes, popup and
#                                                 notification "in 5 minutes", then the reminder
#   schedules.sh <kestrin> <e2ehelper> menu       Reminders > Import... of a calendar: the file to
#                                                 open it names is asked about, the report window
#                                                 lists what was left out, the rest is saved
#   schedules.sh <kestrin> <e2ehelper> cli        kestrin --import and --export with and without a
#                                                 running Kestrin; exit 1 and the reasons on
#                                                 standard error when something was left out;
#                                                 --list --json with the rule and the warnings
#   schedules.sh <kestrin> <e2ehelper> missed     asleep over a day the rule skips and one it does
#                                                 not: "Missed reminders" lists it only for the
#                                                 second
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
helper="$2"
mode="$3"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$helper" ] || { echo "FAIL: $helper is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool icewm dbus-daemon python3

name="schedules-$mode"
budget=140
e2e_setup
use_fake_clock
fail_details() {
    local log
    for log in kestrin standin logind cli; do
        if [ -s "$work/$log.log" ]; then
            echo "--- $log:"
            tail -n 40 "$work/$log.log"
        fi
    done
    [ -f "$datadir/kestrin.ics" ] && { echo "--- kestrin.ics:"; cat "$datadir/kestrin.ics"; }
    return 0
}

# --- the display, the desktop, the buses ---------------------------------------------------------
start_xvfb
make_home
datadir="$XDG_DATA_HOME/kestrin"
data="$datadir/kestrin.dat"
start_icewm
start_session_bus
start_standin_tray "$helper"
start_standin_logind "$helper"

# --- the fake clock (use_fake_clock) -------------------------------------------------------------
# The clock moves, and the machine says it woke: the program looks at the clock at once.
move_clock() {
    set_clock "$1"
    echo >&7
}

# The program on the fake clock; start_in_tray waits until its icon is in the tray.
launch_kestrin() {
    env "${fake_clock_env[@]}" "$exe" >>"$work/kestrin.log" 2>&1 &
    kestrin_pid=$!
    wrapper_pid=""
    pids+=("$kestrin_pid")
}
start_in_tray() { into_tray launch_kestrin; }
# A notification with this summary came after the first $1 lines of the stand-in's log; its body
# is then in $body.
notified_since() {
    body="$(tail -n +"$(($1 + 1))" "$work/standin.log" |
        sed -n "s/.*summary=$(printf '%s' "$2" | sed 's/[][\.*^$/]/\\&/g') body=//p" | tail -n 1)"
    [ -n "$body" ] || tail -n +"$(($1 + 1))" "$work/standin.log" | grep -qF "summary=$2 body="
}
# The program's own command line, on the real clock, its exit code in $code.
cli() {
    code=0
    "$exe" "$@" >"$work/cli.out" 2>"$work/cli.err" || code=$?
    { echo "\$ kestrin $*"; cat "$work/cli.out" "$work/cli.err"; } >>"$work/cli.log"
}
# The main window, shown by a start that hands over to the running program.
show_main() {
    cli --show
    [ "$code" -eq 0 ] || fail "--show ended with $code: $(cat "$work/cli.err")"
    wait_until 15 titled_present "Kestrin! v1.0" || fail "the main window did not show"
    main="$(window_titled "Kestrin! v1.0")"
    focus "$main"
}

# A calendar as another program writes one.
calendar() { # file, then VEVENT bodies
    local file="$1" event
    shift
    {
        printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//e2e//EN\r\n'
        for event in "$@"; do
            printf 'BEGIN:VEVENT\r\nDTSTAMP:20260101T000000Z\r\n%s\r\nEND:VEVENT\r\n' \
                "$(printf '%s' "$event" | sed 's/|/\r\n/g')"
        done
        printf 'END:VCALENDAR\r\n'
    } >"$file"
}

case "$mode" in
editor)
    # Monday 1 June 2026, ten minutes before the reminder will be due.
    set_clock "2026-06-01 08:50:00"
    start_in_tray
    show_main
    xdotool key Insert
    wait_until 10 titled_present "Reminder Settings" || fail "Insert does not open the editor"
    editor="$(window_titled "Reminder Settings")"
    focus "$editor"
    xdotool key ctrl+a
    xdotool type --delay 20 "Gym"
    # The frequency list: its last item, after the five kinds, opens the Repeat window.
    xdotool mousemove --window "$editor" 60 171 click 1
    sleep 0.5
    xdotool key End Return
    wait_until 10 titled_present "Repeat" || fail "Custom... does not open the Repeat window"
    repeat="$(window_titled "Repeat")"
    focus "$repeat"
    # Every week (as it starts) on Monday (the start's day) and Wednesday, at 09:00.
    xdotool key alt+e Tab Tab Tab Tab space
    xdotool key alt+t ctrl+a
    xdotool type --delay 20 "09:00"
    sleep 0.3
    shot repeat
    xdotool key Return
    wait_until 10 titled_absent "Repeat" || fail "the Repeat window did not take the repeat"
    focus "$editor"
    xdotool key alt+p
    xdotool type --delay 20 "Lift"
    sleep 0.3
    shot editor
    xdotool key alt+o
    wait_until 10 titled_absent "Reminder Settings" || fail "the editor did not close with OK"
    wait_until 10 data_holds_text "Gym" || fail "the data file does not hold the reminder"
    wait_until 5 grep -q $'^RRULE:FREQ=WEEKLY;BYDAY=MO,WE\r$' "$datadir/kestrin.ics" ||
        fail "the calendar file does not keep the rule"
    shot list
    echo "ok - the Repeat window built every Monday and Wednesday at 09:00, kept beside the data file"

    for day in 01 02 03; do
        move_clock "2026-06-$day 08:59:55"
        if [ "$day" = 02 ]; then
            wait_until 30 fake_at_least "2026-06-02 09:00:20" || true
            titled_absent "Alarm: Gym" || fail "the reminder came on Tuesday"
            continue
        fi
        wait_until 30 titled_present "Alarm: Gym" || fail "no popup at 09:00 on 2026-06-$day"
        fake_at_least "2026-06-$day 09:00:00" || fail "the popup came before 09:00"
        [ "$day" = 03 ] && shot wednesday
        answer_popup "Alarm: Gym"
    done
    echo "ok - it fell due on Monday and Wednesday, and not on Tuesday"
    ;;
warning)
    # Tuesdays at 10:15, with its own alarm and one 5 minutes before: imported before the start.
    calendar "$work/dentist.ics" \
        'UID:dentist@e2e|DTSTART:20260602T101500|SUMMARY:Dentist|RRULE:FREQ=WEEKLY;BYDAY=TU|DESCRIPTION:Bring the card|BEGIN:VALARM|ACTION:DISPLAY|DESCRIPTION:Dentist|TRIGGER:PT0S|END:VALARM|BEGIN:VALARM|ACTION:DISPLAY|DESCRIPTION:Dentist|TRIGGER:-PT5M|END:VALARM'
    cli --import "$work/dentist.ics"
    [ "$code" -eq 0 ] || fail "the import ended with $code: $(cat "$work/cli.err")"
    set_clock "2026-06-09 10:09:50"
    start_in_tray
    told="$(log_lines)"
    wait_until 30 titled_present "Alarm: Dentist in 5 minutes" || fail "no warning at 10:10"
    fake_at_least "2026-06-09 10:10:00" || fail "the warning came early"
    titled_absent "Alarm: Dentist" || fail "the reminder itself came with its warning"
    wait_until 5 notified_since "$told" "Alarm: Dentist in 5 minutes" ||
        fail "the notification service did not hear of the warning"
    [ "$body" = "Bring the card" ] || fail "the warning's notification says \"$body\""
    shot warning
    answer_popup "Alarm: Dentist in 5 minutes"
    echo "ok - the warning came at 10:10, popup and notification \"in 5 minutes\""
    move_clock "2026-06-09 10:14:55"
    wait_until 30 titled_present "Alarm: Dentist" || fail "no popup at 10:15"
    fake_at_least "2026-06-09 10:15:00" || fail "the reminder came early"
    shot reminder
    echo "ok - the reminder came after it at 10:15"
    ;;
menu)
    notes="$home/notes.txt"
    echo "notes" >"$notes"
    calendar "$work/plans.ics" \
        'UID:read@e2e|DTSTART:20260610T200000|SUMMARY:Read|RRULE:FREQ=WEEKLY;BYDAY=SU' \
        "UID:write@e2e|DTSTART:20260611T090000|SUMMARY:Write|X-KESTRIN-OPEN:$notes" \
        'UID:long@e2e|DTSTART:20260612T090000|SUMMARY:A description much longer than the sixty-four characters a reminder keeps'
    set_clock "2026-06-08 10:00:00"
    start_in_tray
    show_main
    xdotool key alt+r
    sleep 0.5
    xdotool key i
    wait_until 10 titled_present "Import a calendar" || fail "Import... does not open a file dialog"
    dialog="$(window_titled "Import a calendar")"
    focus "$dialog"
    xdotool type --delay 10 "$work/plans.ics"
    xdotool key Return
    wait_until 10 titled_absent "Import a calendar" || fail "the file dialog did not take the file"
    # One question for the file: what it would open.
    wait_until 10 titled_present "Warning" || fail "no question about the file to open"
    shot question
    focus "$(window_titled "Warning")"
    xdotool key alt+n
    wait_until 10 titled_present "Import" || fail "no report of the import"
    shot report
    report="$(window_titled "Import")"
    focus "$report"
    xdotool key Return
    wait_until 10 titled_absent "Import" || fail "Close does not close the report"
    wait_until 5 data_holds_text "Read" || fail "the imported reminder is not in the data file"
    data_holds_text "Write" || fail "the reminder whose file was left out is not in the data file"
    data_holds_text "$notes" && fail "the file to open was taken though the answer was No"
    grep -q $'^RRULE:FREQ=WEEKLY;BYDAY=SU\r$' "$datadir/kestrin.ics" ||
        fail "the calendar file does not keep the imported rule"
    shot list
    echo "ok - Import... asked about the file to open, reported what it left out, saved the rest"
    ;;
cli)
    calendar "$work/two.ics" \
        'UID:walk@e2e|DTSTART:20260601T073000|SUMMARY:Walk|RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=30|BEGIN:VALARM|ACTION:DISPLAY|DESCRIPTION:Walk|TRIGGER:PT0S|END:VALARM|BEGIN:VALARM|ACTION:DISPLAY|DESCRIPTION:Walk|TRIGGER:-PT15M|END:VALARM' \
        'UID:launch@e2e|DTSTART:20260601T080000|SUMMARY:Launch|X-KESTRIN-OPEN:/bin/true'
    # Without a running Kestrin: the files changed directly, the left-out file to open said.
    cli --import "$work/two.ics"
    [ "$code" -eq 1 ] || fail "an import that left something out ended with $code"
    grep -q 'Launch: imported, but the file or program it would open (/bin/true) was left out' \
        "$work/cli.err" || fail "the reason is not on standard error: $(cat "$work/cli.err")"
    grep -q '^2 reminder(s) imported\.$' "$work/cli.out" || fail "no count: $(cat "$work/cli.out")"
    cli --list --json
    python3 - "$work/cli.out" <<'PY' || fail "--list --json: $(cat "$work/cli.out")"
import json, sys
walk = {r["description"]: r for r in json.load(open(sys.argv[1]))}["Walk"]
assert walk["rule"] == "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=30", walk["rule"]
assert walk["warnings"] == [15], walk["warnings"]
PY
    echo "ok - --import without Kestrin: exit 1 and the reason; --list --json gives rule and warnings"

    # With Kestrin running the request goes to it; --take-open takes the file to open.
    set_clock "2026-06-01 06:00:00"
    start_in_tray
    calendar "$work/more.ics" 'UID:run@e2e|DTSTART:20260601T090000|SUMMARY:Run|X-KESTRIN-OPEN:/bin/true' \
        'UID:walk2@e2e|DTSTART:20260601T090000|SUMMARY:walk'
    cli --import "$work/more.ics" --take-open
    [ "$code" -eq 1 ] || fail "the taken description did not end the import with 1 ($code)"
    grep -q 'walk: not imported, a reminder with this description is already in the list' \
        "$work/cli.err" || fail "the reason is not on standard error: $(cat "$work/cli.err")"
    data_holds_text "/bin/true" || fail "--take-open did not take the file to open"
    cli --export -
    [ "$code" -eq 0 ] || fail "--export - ended with $code"
    grep -q '^SUMMARY:Run' "$work/cli.out" || fail "the export lacks the imported reminder"
    grep -q '^RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=30' "$work/cli.out" ||
        fail "the export lacks the rule"
    cp "$work/cli.out" "$work/exported.ics"
    cli --export "$work/again.ics"
    [ "$code" -eq 0 ] && cmp -s <(grep -v '^DTSTAMP' "$work/exported.ics") \
        <(grep -v '^DTSTAMP' "$work/again.ics") || fail "--export FILE differs from --export -"
    echo "ok - --import and --export handed to the running Kestrin"
    # What Kestrin wrote, imported into an empty list elsewhere, gives the same data file.
    cp "$data" "$work/before.dat"
    sigterm_kestrin 15 "the program did not end on SIGTERM"
    rm -f "$data" "$datadir/kestrin.ics"
    cli --import "$work/exported.ics" --take-open
    [ "$code" -eq 0 ] || fail "Kestrin's own export did not import whole: $(cat "$work/cli.err")"
    cmp -s "$data" "$work/before.dat" || fail "the round trip changed the data file"
    echo "ok - export, then import into an empty list, gives the same data file byte for byte"
    # A rule of its own: a new time alone is refused, --repeat makes it a plain reminder, and the
    # side file says so too (the next load finds nothing changed behind its back).
    cli --edit Walk --at 07:00
    [ "$code" -eq 1 ] && grep -q '"Walk" repeats by a rule of its own' "$work/cli.err" ||
        fail "a new time for a rule reminder: $code $(cat "$work/cli.err")"
    cli --edit Walk --repeat daily
    [ "$code" -eq 0 ] || fail "--edit --repeat of a rule reminder ended with $code: $(cat "$work/cli.err")"
    cli --list --json
    ! grep -q 'knows only' "$work/cli.err" || fail "the edit is taken for another program's: $(cat "$work/cli.err")"
    python3 - "$work/cli.out" <<'PY' || fail "--list --json after --repeat: $(cat "$work/cli.out")"
import json, sys
walk = {r["description"]: r for r in json.load(open(sys.argv[1]))}["Walk"]
assert walk["repeat"] == "daily" and walk["rule"].startswith("FREQ=DAILY;UNTIL="), walk
assert walk["warnings"] == [15], walk["warnings"]
PY
    echo "ok - --edit of a rule reminder: a time alone refused, --repeat makes it plain"
    ;;
missed)
    # Monday, Wednesday and Friday at 10:31, and a plain daily reminder at 10:32.
    calendar "$work/walk.ics" \
        'UID:walk@e2e|DTSTART:20260601T103100|SUMMARY:Walk|RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR'
    cli --import "$work/walk.ics"
    [ "$code" -eq 0 ] || fail "the import ended with $code: $(cat "$work/cli.err")"
    cli --add Tea --at 10:32 --date 2026-06-01 --repeat daily
    [ "$code" -eq 0 ] || fail "--add ended with $code: $(cat "$work/cli.err")"
    # Tuesday: asleep over 10:31 and 10:32. Only Tea was due (the data file says Walk is daily).
    set_clock "2026-06-02 10:29:50"
    start_in_tray
    told="$(log_lines)"
    move_clock "2026-06-02 10:45:02"
    wait_until 30 missed_told_since "$told" Tea ||
        fail "the missed reminders of Tuesday are not Tea alone"
    titled_present "Missed reminders" || fail "no Missed reminders window"
    echo "ok - asleep over Tuesday 10:31, the Monday-Wednesday-Friday reminder is not missed"
    told="$(log_lines)"
    move_clock "2026-06-03 10:45:02"
    wait_until 30 missed_told_since "$told" Tea Tea Walk ||
        fail "the missed reminders of Wednesday do not add Tea and Walk"
    shot missed
    echo "ok - asleep over Wednesday 10:31, it is listed in Missed reminders"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
echo "PASS"
