#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What the user of a synced Kestrin meets in windows: two Kestrins on one fake clock share a
# calendar on Radicale on loopback.
#   1. a dismissal travels: a reminder made on one reaches the other, both show its popup at its
#      minute, the popup closed on the first is marked done on the server (ACKNOWLEDGED on its
#      alarm), and the second withdraws its own popup at its next sync;
#   2. a program to open that came from another client is not started unasked: Preview asks
#      ("This reminder came from another device and opens ..."), No leaves it unstarted, Yes
#      starts it, and it is not asked about again.
#   sync-popups.sh <kestrin-executable>
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
server=radicale
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=synclib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/synclib.sh"
sync_tools
need_tools xdotool icewm

name=sync-popups
budget=120
poll=0.1
e2e_setup
use_fake_clock
start_dav_server
sync_display
start_icewm

# The fake clock both programs read starts some seconds before the minute that matters, enough
# for the set-up below.
set_clock "2027-01-04 09:59:35"
for m in a b; do
    make_machine "$m"
    start_machine "$m" "${fake_clock_env[@]}"
done
answers() { k "$1" --list; [ "$code" = 0 ]; }
wait_until 20 answers a || fail "the Kestrin of a does not answer"
wait_until 20 answers b || fail "the Kestrin of b does not answer"

must a --add Standup --at 10:00 --date 2027-01-04 --repeat daily
sync_all a b
expect_field b Standup time 10:00

popup_of() { xdotool search --all --onlyvisible --pid "${kpid[$1]}" --name '^Alarm: Standup$' 2>/dev/null | head -n 1; }
popup_on() { [ -n "$(popup_of "$1")" ]; }
popup_gone() { [ -z "$(popup_of "$1")" ]; }
wait_until 60 popup_on a || fail "no popup on a at 10:00"
wait_until 10 popup_on b || fail "no popup on b at 10:00"
shot popups

# Closed on a, as the user closes it once it has been up a moment.
sleep 1.6
focus "$(popup_of a)"
xdotool key Return
wait_until 10 popup_gone a || fail "Enter does not close the popup on a"
sync_all a
uid="$(dav list | "$py" -c 'import json,sys; print([json.loads(l)["uid"] for l in sys.stdin][0])')"
dav get "$uid" | grep -q '^ACKNOWLEDGED:' || fail "the server's alarm is not marked done"
popup_on b || fail "b's popup went before b synced"
sync_all b
wait_until 10 popup_gone b || fail "b still shows the popup closed on a"
shot withdrawn
# Withdrawn is no dismissal of its own: b has nothing to send.
journal_empty b || fail "b sends a dismissal of its own"

# --- 2. a program to open from elsewhere ------------------------------------------------------
opener="$work/opener.sh"
printf '#!/bin/sh\necho started >>"%s"\n' "$work/started" >"$opener"
chmod +x "$opener"
stamp="$(date -u +%Y%m%dT%H%M%SZ)"
dav put <<EOF2
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//third//EN
BEGIN:VEVENT
UID:backup@example
DTSTAMP:$stamp
DTSTART:20270301T200000
SUMMARY:Backup
X-KESTRIN-OPEN:$opener
END:VEVENT
END:VCALENDAR
EOF2
sync_all b
expect_field b Backup open "$opener"
started() { [ -s "$work/started" ] && wc -l <"$work/started" || echo 0; }
must b --show
main_b() { xdotool search --all --onlyvisible --pid "${kpid[b]}" --name '^Kestrin! ' 2>/dev/null | head -n 1; }
main_shown() { [ -n "$(main_b)" ]; }
wait_until 10 main_shown || fail "b's main window does not show"
asked_b() { xdotool search --all --onlyvisible --pid "${kpid[b]}" --name '^Confirm$' 2>/dev/null | head -n 1; }
has_asked() { [ -n "$(asked_b)" ]; }
not_asked() { [ -z "$(asked_b)" ]; }
backup_popup() { xdotool search --all --onlyvisible --pid "${kpid[b]}" --name '^Alarm: Backup$' 2>/dev/null | head -n 1; }
backup_shown() { [ -n "$(backup_popup)" ]; }
backup_gone() { [ -z "$(backup_popup)" ]; }
# Preview of the first row (Backup sorts first), from the Reminders menu.
preview() {
    focus "$(main_b)"
    xdotool key Home
    sleep 0.3
    xdotool key alt+r
    sleep 0.3
    xdotool key p
}
close_backup() {
    wait_until 10 backup_shown || fail "no preview of Backup"
    sleep 1.6
    focus "$(backup_popup)"
    xdotool key Return
    wait_until 10 backup_gone || fail "the preview of Backup does not close"
}
preview
wait_until 10 has_asked || fail "Preview opened the program from elsewhere without asking"
shot asked
sleep 1.6 # the question, too, ignores keys for its first moments
focus "$(asked_b)"
xdotool key n
wait_until 10 not_asked || fail "No does not answer the question"
close_backup
[ "$(started)" = 0 ] || fail "the program was started after No"
preview
wait_until 10 has_asked || fail "no question again after No"
sleep 1.6
focus "$(asked_b)"
xdotool key y
wait_until 10 not_asked || fail "Yes does not answer the question"
close_backup
wait_until 10 test "$(started)" = 1 || fail "the program was not started after Yes"
preview
close_backup
not_asked || fail "asked again after Yes"
wait_until 10 test "$(started)" = 2 || fail "the program was not started the second time"
echo "PASS: $name"
