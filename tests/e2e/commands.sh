#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Kestrin reached from outside, on a virtual X display with a tray (icewm) and a session bus of
# the test's own, which starts Kestrin when it is called (a service file in its service folder):
#   1. no Kestrin running: --add works without any display and, with one, shows no window;
#      --list --json reads it back, --edit and --remove change the file, a taken description is
#      refused with 1 and one line and leaves the file as it was; LastCheck stays as it was;
#   2. Kestrin running: --add goes to it (its list has it, the file has it at once), a taken
#      description is refused the same way, gdbus calls Add and List, --edit, --remove, --show;
#      a command that a stopped Kestrin does not answer in time is refused and never carried out;
#   3. Kestrin not running: a gdbus call starts it through the bus, into the tray, and is
#      answered;
#   4. on a fake clock ten times as fast: a reminder falls due, ReminderDue is signalled, its
#      notification carries "Remind me in 5 minutes" and "Dismiss" (a stand-in notification
#      service that shows buttons); the first, pressed through the stand-in, closes the popup,
#      which comes back five fake minutes later; "Dismiss" closes it for good.
#   commands.sh <kestrin-executable> <e2ehelper-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
helper="$2"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$helper" ] || { echo "FAIL: $helper is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool icewm faketime dbus-daemon gdbus python3 cmp

name=commands
budget=150
poll=0.1
e2e_setup
fail_details() {
    local log
    for log in "$work"/*.log "$work/err"; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 40 "$log"; }
    done
    return 0
}

# --- the display, the tray, the bus that can start Kestrin -------------------------------------
start_xvfb
make_home
start_icewm
data="$XDG_DATA_HOME/kestrin/kestrin.dat"
registry="$XDG_CONFIG_HOME/kestrin/registry.reg"
mkdir -p "$(dirname "$registry")" "$work/services"
# No sweep questions, no first-start notice: the checks below meet no box.
fresh_settings() {
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\r\n"ObsoleteWarn"=dword:00000000\r\n"TrayNotice"=dword:00000001\r\n%s' \
        "${1:-}" >"$registry"
}
fresh_settings

# The service file the package installs names the installed program; this one a wrapper that
# records the program's id and hands it the bus that started it.
cat >"$work/activated.sh" <<EOF
#!/bin/sh
echo \$\$ >"$work/activated.pid"
export DBUS_SESSION_BUS_ADDRESS="\$DBUS_STARTER_ADDRESS"
exec "$exe" >"$work/activated.log" 2>&1
EOF
chmod +x "$work/activated.sh"
printf '[D-BUS Service]\nName=org.orvane.Kestrin\nExec=%s\n' "$work/activated.sh" \
    >"$work/services/org.orvane.Kestrin.service"
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$work/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
start_session_bus "dbus-daemon did not start" "$work/bus.conf"

# A command of the command line: its exit code in $code, its output in out and err.
run() {
    code=0
    "$exe" "$@" >"$work/out" 2>"$work/err" || code=$?
}
kestrin_call() {
    gdbus call --session --timeout 10 --dest org.orvane.Kestrin --object-path /org/orvane/Kestrin \
        --method "$@"
}
visible_windows() { xdotool search --onlyvisible --class '^kestrin$' 2>/dev/null | wc -l; }
# The data file's reminders, one "description|time|date|repeat|until|text" a line, as
# --list --json gives them.
json_lines() {
    python3 -c 'import json, sys
for r in json.load(sys.stdin):
    assert list(r) == ["description", "time", "date", "repeat", "until", "text", "sound", "loop",
                       "open", "deleteAfterLast", "enabled", "warnings", "rule"], list(r)
    print("|".join(str(r[k]) for k in ("description", "time", "date", "repeat", "until", "text", "rule")))'
}

# --- 1. no Kestrin running ------------------------------------------------------------------------
fresh_settings '"LastCheck"="2026-12-22T09:29Z"\r\n'
cp "$registry" "$work/registry.before"
code=0
env -u DISPLAY "$exe" --add "Water the plants" --at 10:31 --date 2030-06-03 --repeat weekly \
    --until 2030-12-30 --text "The ferns too" >"$work/out" 2>"$work/err" || code=$?
[ "$code" -eq 0 ] || fail "--add without a display ended with $code"
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || fail "--add printed something"
data_holds_text "Water the plants" || fail "--add did not reach the data file"

run --add "Call Bob" --at 9:00 --date 2030-01-02
[ "$code" -eq 0 ] || fail "--add with a display ended with $code: $(cat "$work/err")"
[ "$(visible_windows)" -eq 0 ] || fail "a command run without a running Kestrin showed a window"
shot no-window

run --list --json
[ "$code" -eq 0 ] || fail "--list --json ended with $code"
expected="Call Bob|09:00|2030-01-02|once|None|Call Bob|
Water the plants|10:31|2030-06-03|weekly|2030-12-30|The ferns too|FREQ=WEEKLY;UNTIL=20301230T103100"
[ "$(json_lines <"$work/out")" = "$expected" ] || fail "--list --json gave: $(cat "$work/out")"

cp "$data" "$work/data.before"
run --add "water the PLANTS" --at 11:00
[ "$code" -eq 1 ] || fail "a taken description ended with $code, not 1"
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q 'already exists' "$work/err" ||
    fail "a taken description is not told in one line: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "a refusal printed on standard output"
cmp -s "$data" "$work/data.before" || fail "a refused --add changed the data file"
run --add "Tea" --at 25:00
[ "$code" -eq 2 ] && grep -q '^Usage:' "$work/err" || fail "a bad time is no usage error ($code)"

run --edit "water the plants" --at 10:45 --rename "Water the ferns"
[ "$code" -eq 0 ] || fail "--edit ended with $code: $(cat "$work/err")"
run --remove "Call Bob"
[ "$code" -eq 0 ] || fail "--remove ended with $code: $(cat "$work/err")"
run --list --json
[ "$(json_lines <"$work/out")" = "Water the ferns|10:45|2030-06-03|weekly|2030-12-30|The ferns too|FREQ=WEEKLY;UNTIL=20301230T104500" ] ||
    fail "after --edit and --remove: $(cat "$work/out")"
run --remove "Call Bob"
[ "$code" -eq 1 ] && grep -q 'no reminder with the description "Call Bob"' "$work/err" ||
    fail "removing a missing reminder: $code $(cat "$work/err")"
cmp -s "$registry" "$work/registry.before" || fail "a command run changed the settings (LastCheck)"
echo "ok 1 - without a running Kestrin: no display needed, no window, the file changed, a clash refused"

# --- 2. Kestrin running -----------------------------------------------------------------------
fresh_settings
start_kestrin
# Asked of the bus, not of Kestrin: a call to a name without an owner would start one.
answers() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.orvane.Kestrin 2>/dev/null | grep -q true
}
wait_until 20 answers || fail "the running Kestrin does not answer on the bus"
titled_absent "Kestrin! v1.0" || fail "the main window is shown at start although there is a tray"

run --add "Call Bob" --at 9:00 --date 2030-01-02
[ "$code" -eq 0 ] || fail "--add to the running Kestrin ended with $code: $(cat "$work/err")"
data_holds_text "Call Bob" || fail "the running Kestrin did not save the new reminder at once"
run --list
grep -q '^Call Bob  *09:00  *2030-01-02  *once' "$work/out" || fail "--list: $(cat "$work/out")"
cp "$data" "$work/data.before"
run --add "CALL BOB" --at 9:30
[ "$code" -eq 1 ] && [ "$(wc -l <"$work/err")" -eq 1 ] ||
    fail "a taken description sent to the running Kestrin: $code $(cat "$work/err")"
cmp -s "$data" "$work/data.before" || fail "a refused --add changed the data file"

kestrin_call org.orvane.Kestrin1.Add \
    "{'description': <'Pay rent'>, 'time': <'08:00'>, 'date': <'2030-02-01'>, 'repeat': <'monthly'>}" \
    >"$work/out" 2>"$work/err" || fail "gdbus Add: $(cat "$work/err")"
kestrin_call org.orvane.Kestrin1.List >"$work/out" || fail "gdbus List failed"
grep -q "'description': <'Pay rent'>" "$work/out" && grep -q "'description': <'Call Bob'>" "$work/out" ||
    fail "gdbus List: $(cat "$work/out")"
grep -q "'rule': <'FREQ=MONTHLY'>" "$work/out" || fail "gdbus List lacks the rule: $(cat "$work/out")"
if kestrin_call org.orvane.Kestrin1.Add "{'description': <'pay RENT'>, 'time': <'08:00'>}" \
    >"$work/out" 2>"$work/err"; then
    fail "gdbus Add of a taken description was accepted"
fi
grep -q 'org.orvane.Kestrin1.Error.DescriptionTaken' "$work/err" || fail "gdbus Add: $(cat "$work/err")"
run --edit "Pay rent" --at 8:30
run --list
grep -q '^Pay rent  *08:30  *2030-02-01  *monthly' "$work/out" || fail "--edit: $(cat "$work/out")"
run --remove "call bob"
[ "$code" -eq 0 ] && ! data_holds_text "Call Bob" || fail "--remove through the running Kestrin"
# A command that the running Kestrin does not answer in time (here: stopped) is refused, and is
# not carried out behind the caller's back once Kestrin goes on.
kill -STOP "$kestrin_pid"
run --remove "Pay rent"
kill -CONT "$kestrin_pid"
[ "$code" -eq 1 ] && grep -q "does not answer" "$work/err" ||
    fail "a command to a stopped Kestrin: $code $(cat "$work/err")"
run --list
grep -q '^Pay rent ' "$work/out" || fail "a refused --remove was carried out later: $(cat "$work/out")"
run --show
[ "$code" -eq 0 ] || fail "--show ended with $code"
wait_until 10 titled_present "Kestrin! v1.0" || fail "--show did not show the main window"
shot shown
sigterm_kestrin 15 "Kestrin does not end on SIGTERM"
[ "$code" -eq 0 ] || fail "Kestrin ended with $code"
echo "ok 2 - with Kestrin running: the command line and the bus change its list and file at once"

# --- 3. bus activation ----------------------------------------------------------------------------
kestrin_call org.orvane.Kestrin1.List >"$work/out" 2>"$work/err" ||
    fail "a call did not start Kestrin: $(cat "$work/err")"
grep -q "'description': <'Pay rent'>" "$work/out" || fail "the started Kestrin answered: $(cat "$work/out")"
activated="$(cat "$work/activated.pid")"
pids+=("$activated")
kill -0 "$activated" || fail "the started Kestrin does not run"
sleep 1
titled_absent "Kestrin! v1.0" || fail "a Kestrin started by the bus shows its window: it belongs in the tray"
shot activated
kill -TERM "$activated"
activated_ended() { ! kill -0 "$activated" 2>/dev/null; }
wait_until 15 activated_ended || fail "the started Kestrin does not end on SIGTERM"
echo "ok 3 - a call on the bus starts Kestrin into the tray and is answered"

# --- 4. the notification's buttons, on a fast fake clock -------------------------------------------
"$helper" standin >"$work/standin.log" 2>&1 &
pids+=($!)
wait_until 10 grep -q '^ready$' "$work/standin.log" || fail "the stand-in notification service did not start"
fresh_settings
# Started first, the reminder added once it answers, due the first whole fake minute at least 20
# fake seconds ahead: however long a start takes (a sanitizer build), it does not miss it.
fake_start="2026-12-22 10:30:00"
started_ns=$(date +%s%N)
start_kestrin faketime -f "@$fake_start x10"
wait_until 30 answers || fail "the Kestrin on a fast clock does not answer on the bus"
fake_now=$(($(date -u -d "$fake_start" +%s) + ($(date +%s%N) - started_ns) * 10 / 1000000000))
due=$(((fake_now + 20 + 59) / 60 * 60))
run --add "Stretch your legs" --at "$(date -u -d "@$due" +%H:%M)" --date 2026-12-22 \
    --text "Walk around the block"
[ "$code" -eq 0 ] || fail "--add to the Kestrin on a fast clock: $(cat "$work/err")"
gdbus monitor --session --dest org.orvane.Kestrin >"$work/monitor.log" 2>&1 &
pids+=($!)
popup_title="Alarm: Stretch your legs"
wait_until 20 titled_present "$popup_title" || fail "no popup \"$popup_title\""
shot popup
notified() { [ "$(grep -c '^notify .*summary=Alarm: Stretch' "$work/standin.log")" -ge "$1" ]; }
wait_until 10 notified 1 || fail "no notification reached the notification service"
line="$(grep '^notify .*summary=Alarm: Stretch' "$work/standin.log" | head -n 1)"
grep -qF "actions=default,Show,remind-again,Remind me in 5 minutes,dismiss,Dismiss " <<<"$line" ||
    fail "the notification lacks its buttons: $line"
due() { grep -q "ReminderDue ('Stretch your legs',)" "$work/monitor.log"; }
wait_until 10 due || fail "no ReminderDue on the bus: $(cat "$work/monitor.log")"

id="$(sed -n 's/^notify id=\([0-9]*\) .*/\1/p' <<<"$line")"
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
    --method org.freedesktop.Notifications.InvokeAction "$id" remind-again >/dev/null ||
    fail "the stand-in does not take the button"
pressed_s=$SECONDS
wait_until 10 titled_absent "$popup_title" || fail "\"Remind me in 5 minutes\" did not close the popup"
closed() { grep -q "^close id=$1\$" "$work/standin.log"; }
wait_until 10 closed "$id" || fail "the notification was not withdrawn when the popup closed"
shot reminded
# Five fake minutes are thirty seconds here; one minute's tick would bring it after six.
sleep 12
titled_absent "$popup_title" || fail "the popup came back before five minutes"
wait_until 40 titled_present "$popup_title" || fail "the popup did not come back"
back_s=$((SECONDS - pressed_s))
[ "$back_s" -ge 20 ] && [ "$back_s" -le 40 ] || fail "the popup came back after $back_s s, not about 30"
shot back
wait_until 10 notified 2 || fail "the popup that came back sent no notification"
id2="$(grep '^notify .*summary=Alarm: Stretch' "$work/standin.log" | sed -n '2s/^notify id=\([0-9]*\) .*/\1/p')"
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
    --method org.freedesktop.Notifications.InvokeAction "$id2" dismiss >/dev/null
wait_until 10 titled_absent "$popup_title" || fail "\"Dismiss\" did not close the popup"
# The first notification's button again, long after its popup went: nothing.
gdbus call --session --dest org.freedesktop.Notifications --object-path /org/freedesktop/Notifications \
    --method org.freedesktop.Notifications.InvokeAction "$id" remind-again >/dev/null
sleep 8
titled_absent "$popup_title" || fail "a dismissed popup came back"
if ! running; then
    reap_kestrin
    fail "Kestrin ended by itself, with $code"
fi
sigterm_kestrin 15 "Kestrin does not end on SIGTERM"
echo "ok 4 - \"Remind me in 5 minutes\" in the notification brings the popup back 5 minutes later"
echo "PASS"
