# shellcheck shell=bash disable=SC2034,SC2154 # the variables pass between this file and its scripts
# SPDX-License-Identifier: GPL-3.0-or-later
# What the sync scripts share, sourced after lib.sh: a CalDAV server on loopback (Radicale or
# Xandikos, in $server) with one calendar ($calendar), the third client (dav), and machines:
# each a home with the sync set in its settings, a runtime folder and a session bus of its own
# (make_machine NAME, start_machine NAME [PRELOAD-ENV...], on NAME COMMAND...), driven through
# the command line (k, must, field, expect_field).

sync_tools() {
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
}

# dav_password set: Radicale asks for it (user kestrin), from a users file of the run's own.
dav_password=""
start_dav_server() {
    local auth=(--auth-type none)
    if [ -n "$dav_password" ]; then
        printf 'kestrin:%s\n' "$dav_password" >"$work/users"
        auth=(--auth-type htpasswd --auth-htpasswd-filename "$work/users"
            --auth-htpasswd-encryption plain)
    fi
    port="$("$py" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
    mkdir -p "$work/storage"
    dav_auth=("${auth[@]}")
    run_dav_server
    if [ "$server" = radicale ]; then
        calendar="http://127.0.0.1:$port/kestrin/shared/"
    else
        calendar="http://127.0.0.1:$port/user/calendars/shared/"
    fi
    # The calendar, made as another program would make it (Radicale makes a user's home when the
    # user first asks for the root; Xandikos has one calendar from the start).
    if [ "$server" = radicale ]; then
        "$py" - "$port" "$dav_password" <<'PY' || fail "no calendar could be made"
import base64, http.client, sys
auth = {"Authorization": "Basic " + base64.b64encode(b"kestrin:" + sys.argv[2].encode()).decode(),
        "Depth": "0"}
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
    export KESTRIN_DAV_USER=kestrin KESTRIN_DAV_PASSWORD="$dav_password"
    dav() { "$py" "$third" "$calendar" "$@"; }
}

# The server on $port and $work/storage, its id in $dav_pid; stop_dav_server ends it politely (so
# that Xandikos leaves no lock in its git store), and run_dav_server starts it again as it was.
run_dav_server() {
    if [ "$server" = radicale ]; then
        "$py" -m radicale --server-hosts "127.0.0.1:$port" --storage-filesystem-folder \
            "$work/storage" "${dav_auth[@]}" --logging-level warning >>"$work/server.log" 2>&1 &
    else
        xandikos --defaults -d "$work/storage" -l 127.0.0.1 -p "$port" >>"$work/server.log" 2>&1 &
    fi
    dav_pid=$!
    pids+=("$dav_pid")
    listening() { "$py" -c "import socket; socket.create_connection(('127.0.0.1', $port), 1)" 2>/dev/null; }
    wait_until 20 listening || fail "$server does not listen on $port"
}
stop_dav_server() {
    kill -TERM "$dav_pid"
    reap "$dav_pid"
}

sync_display() {
    start_xvfb
    unset XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME \
        SESSION_MANAGER DESKTOP_SESSION PULSE_SERVER
    export LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC NO_AT_BRIDGE=1
}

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
# start_machine NAME [VAR=VALUE...]: the variables go to the program alone (a fake clock).
start_machine() {
    local m="$1"
    shift
    local home="$work/$m"
    # The process started is the program itself, so its windows are found by its id.
    (
        export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
            XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run-$m" \
            DBUS_SESSION_BUS_ADDRESS="${bus[$m]}"
        exec env "$@" "$exe"
    ) >"$work/kestrin-$m.log" 2>&1 &
    kpid[$m]=$!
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

# What fail prints: the end of every log the check wrote (the servers', the keyring's, the
# programs').
fail_details() {
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 30 "$log"; }
    done
    return 0
}
