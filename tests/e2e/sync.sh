#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two Kestrins and a third CalDAV client (python3-caldav) share one calendar on a CalDAV server
# on loopback (Radicale or Xandikos, started once for the whole run). Each Kestrin has a home, a
# runtime folder and a session bus of its own, runs on one virtual display, and is driven
# through its command line (--sync goes to the running program and waits for the sync):
#   1. events from the third client (one plain, one with a rule beyond the five kinds) arrive in
#      both; a reminder added on one goes to the server and to the other;
#   2. the third client's edit and removal arrive in both;
#   3. edits of different fields made on both before either syncs both survive;
#   4. the same field edited on both gives one value everywhere and one conflict entry, which
#      --list --json marks;
#   5. a removal on one Kestrin empties nothing else: it goes from the server and the other;
#   6. the server stopped: --sync ends with 1 and the reason, an edit made meanwhile waits, and
#      goes to the server and the other Kestrin once the server is back.
#   sync.sh <kestrin-executable> radicale|xandikos
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
server="${2:-radicale}"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=synclib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/synclib.sh"
sync_tools

name="sync-$server"
budget=150
poll=0.1
e2e_setup
start_dav_server
sync_display

make_machine a
make_machine b
start_machine a
start_machine b
# Both are under way once they answer a command.
answers() { k "$1" --list; [ "$code" = 0 ]; }
wait_until 20 answers a || fail "the Kestrin of a does not answer"
wait_until 20 answers b || fail "the Kestrin of b does not answer"

# --- 1. from the third client, and from one Kestrin ------------------------------------------
stamp="$(date -u +%Y%m%dT%H%M%SZ)"
dav put <<EOF2
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//third//EN
BEGIN:VEVENT
UID:third-plain@example
DTSTAMP:$stamp
DTSTART:20300105T083000
DTEND:20300105T093000
SUMMARY:Dentist
DESCRIPTION:Bring the card
BEGIN:VALARM
ACTION:DISPLAY
TRIGGER:PT0S
DESCRIPTION:Dentist
END:VALARM
END:VEVENT
END:VCALENDAR
EOF2
dav put <<EOF2
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//third//EN
BEGIN:VEVENT
UID:third-rule@example
DTSTAMP:$stamp
DTSTART:20300107T070000
RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR
SUMMARY:Gym
END:VEVENT
END:VCALENDAR
EOF2
must a --add Tea --at 16:00 --repeat daily --text Kettle
sync_all a b
for m in a b; do
    expect_field "$m" Dentist time 08:30
    expect_field "$m" Dentist text "Bring the card"
    expect_field "$m" Gym rule "FREQ=WEEKLY;BYDAY=MO,WE,FR"
    expect_field "$m" Tea text Kettle
done
[ "$(server_summaries)" = "Dentist|Gym|Tea" ] || fail "the server holds $(server_summaries)"

# --- 2. the third client edits one and removes another ---------------------------------------
dav set third-plain@example DESCRIPTION "Bring the card and the letter"
dav delete third-rule@example
sync_all a b
for m in a b; do
    expect_field "$m" Dentist text "Bring the card and the letter"
    [ -z "$(field "$m" Gym description)" ] || fail "Gym is still on $m"
    journal_empty "$m" || fail "$m has changes left to send after its sync"
done

# --- 3. different fields on both, neither synced meanwhile ----------------------------------
must a --edit Tea --text "Green tea"
must b --edit Tea --at 17:15
sync_all a b a
for m in a b; do
    expect_field "$m" Tea text "Green tea"
    expect_field "$m" Tea time 17:15
done

# --- 4. the same field on both: one value everywhere, one conflict ---------------------------
must a --edit Dentist --text "From a"
sleep 1.1 # a later change, by the clock the merge goes by
must b --edit Dentist --text "From b"
sync_all a b a
for m in a b; do expect_field "$m" Dentist text "From b"; done
conflicts="$(cat "$work"/{a,b}/.local/share/kestrin/kestrin.sync/state.json |
    "$py" -c 'import json,sys,re
text = sys.stdin.read()
n = 0
for part in re.split(r"(?<=\})\s*(?=\{)", text.strip()):
    n += sum(1 for c in json.loads(part).get("conflicts", []) if c.get("field") == "PopupText")
print(n)')"
[ "$conflicts" = 1 ] || fail "$conflicts conflict entries for the popup text, not one"
marked="$(field a Dentist conflict)$(field b Dentist conflict)"
[ "$marked" = "TrueNone" ] || [ "$marked" = "NoneTrue" ] ||
    fail "--list --json marks the conflict as \"$marked\""
# An event with an end of its own is another program's, marked as such; Kestrin's own are not.
expect_field a Dentist foreign True
expect_field b Tea foreign None

# --- 5. a removal on one goes everywhere, and nothing else goes -------------------------------
must b --remove Tea
sync_all b a
[ -z "$(field a Tea description)" ] || fail "Tea is still on a"
expect_field a Dentist text "From b"
[ "$(server_summaries)" = "Dentist" ] || fail "the server holds $(server_summaries)"

# --- 6. offline: nothing lost --------------------------------------------------------------
stop_dav_server
must a --edit Dentist --at 11:45
k a --sync
[ "$code" = 1 ] || fail "--sync without a server ended with $code"
[ -n "$err" ] || fail "--sync without a server says nothing"
expect_field a Dentist time 11:45
run_dav_server
sync_all a b
expect_field b Dentist time 11:45
[ "$(server_summaries)" = "Dentist" ] || fail "the server holds $(server_summaries)"
journal_empty a || fail "a has changes left to send once the server is back"
echo "PASS: $name"
