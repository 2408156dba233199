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
#   5. a removal on one Kestrin empties nothing else: it goes from the server and the other.
#   sync.sh <kestrin-executable> radicale|xandikos
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
server="${2:-radicale}"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb dbus-daemon
py=/usr/bin/python3
[ -x "$py" ] || { echo "SKIP: python3 is not installed"; exit 77; }
"$py" -c 'import caldav, icalendar' 2>/dev/null || { echo "SKIP: python3-caldav is missing"; exit 77; }
if [ "$server" = radicale ]; then
    "$py" -c 'import radicale' 2>/dev/null || { echo "SKIP: python3-radicale is missing"; exit 77; }
else
    need_tools xandikos
fi
third="$(cd "$(dirname "${BASH_SOURCE[0]}")/../sync" && pwd)/thirdclient.py"

name="sync-$server"
budget=150
poll=0.1
e2e_setup
fail_details() {
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 30 "$log"; }
    done
    return 0
}

port="$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
mkdir -p "$work/storage"
if [ "$server" = radicale ]; then
    "$py" -m radicale --server-hosts "127.0.0.1:$port" --storage-filesystem-folder \
        "$work/storage" --auth-type none --logging-level warning >"$work/server.log" 2>&1 &
    calendar="http://127.0.0.1:$port/kestrin/shared/"
else
    xandikos --defaults -d "$work/storage" -l 127.0.0.1 -p "$port" >"$work/server.log" 2>&1 &
    calendar="http://127.0.0.1:$port/user/calendars/shared/"
fi
pids+=($!)
listening() { "$py" -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
wait_until 20 listening || fail "$server does not listen on $port"
# The calendar, made as another program would make it (Radicale makes a user's home when the
# user first asks for the root; Xandikos has one calendar from the start).
if [ "$server" = radicale ]; then
    "$py" - "$port" <<'PY' || fail "no calendar could be made"
import base64, http.client, sys
auth = {"Authorization": "Basic " + base64.b64encode(b"kestrin:").decode(), "Depth": "0"}
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
c.request("PROPFIND", "/", headers=auth); c.getresponse().read()
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]))
c.request("MKCALENDAR", "/kestrin/shared/", headers=auth)
r = c.getresponse()
sys.exit(0 if r.status == 201 else f"MKCALENDAR: {r.status}")
PY
else
    calendar="http://127.0.0.1:$port/user/calendars/calendar/"
fi
export KESTRIN_DAV_USER=kestrin KESTRIN_DAV_PASSWORD=
dav() { "$py" "$third" "$calendar" "$@"; }

start_xvfb
unset XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME \
    SESSION_MANAGER DESKTOP_SESSION PULSE_SERVER
export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC NO_AT_BRIDGE=1

# A machine: its home with the sync set in its settings, its runtime folder and its bus.
declare -A bus
make_machine() {
    local m="$1" home="$work/$1"
    mkdir -p "$home/.config/kestrin" "$work/run-$m"
    chmod 700 "$work/run-$m"
    printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\r\n"SyncUrl"="%s"\r\n"SyncUser"="kestrin"\r\n"TrayNotice"=dword:00000001\r\n\r\n' \
        "$calendar" >"$home/.config/kestrin/registry.reg"
    mkfifo "$work/busfd-$m"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/busfd-$m" \
        >"$work/dbus-$m.out" 2>&1 &
    pids+=($!)
    local address=""
    read -r -t 20 address <"$work/busfd-$m" || true
    [ -n "$address" ] || fail "the session bus of $m did not start"
    bus[$m]="$address"
}
on() {
    local m="$1" home="$work/$1"
    shift
    HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run-$m" \
        DBUS_SESSION_BUS_ADDRESS="${bus[$m]}" "$@"
}
declare -A kpid
start_machine() {
    on "$1" "$exe" >"$work/kestrin-$1.log" 2>&1 &
    kpid[$1]=$!
    pids+=($!)
}
# A command on a machine; its output in $out, standard error in $err, exit code in $code.
k() {
    local m="$1"
    shift
    code=0
    out="$(on "$m" "$exe" "$@" 2>"$work/err")" || code=$?
    err="$(cat "$work/err")"
}
must() {
    k "$@"
    [ "$code" = 0 ] || fail "kestrin $* on $1 ended with $code: $err"
}
sync_all() {
    local m
    for m in "$@"; do must "$m" --sync; done
}
# A reminder's field as --list --json on a machine gives it (empty when there is no reminder).
field() {
    must "$1" --list --json
    "$py" -c 'import json,sys
for r in json.loads(sys.stdin.read()):
    if r["description"] == sys.argv[1]:
        print(r.get(sys.argv[2]))' "$2" "$3" <<<"$out"
}
expect_field() {
    local got
    got="$(field "$1" "$2" "$3")"
    [ "$got" = "$4" ] || fail "on $1, $3 of \"$2\" is \"$got\", not \"$4\""
}
# What a machine has yet to send: nothing once a sync has gone through, and a change the sync
# itself brought is none of its own.
journal_empty() {
    local journal="$work/$1/.local/share/kestrin/kestrin.sync/journal.json"
    [ ! -e "$journal" ] ||
        "$py" -c 'import json,sys; sys.exit(len(json.load(open(sys.argv[1]))["entries"]))' "$journal"
}
server_summaries() { dav list | "$py" -c 'import json,sys; print("|".join(sorted(json.loads(l)["summary"] for l in sys.stdin)))'; }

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
echo "PASS: $name"
