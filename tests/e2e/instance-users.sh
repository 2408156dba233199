#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Another local user must not keep Kestrin from starting. Two users made for the run (root only;
# removed at the end): A runs Kestrin, B lays traps with a program of its own that poses as a
# running Kestrin (a socket anyone may reach, answering "shown" to "show"):
#   1. A's data folder is open to everyone (mode 777); B has planted kestrin.dat.lock there,
#      open to all (0666), locked, naming B's socket: A's start does not hand over to it; it
#      says whose the lock is and ends with a failure.
#   2. No XDG_RUNTIME_DIR, and A's data folder cannot hold a lock: B has planted the lock that
#      used to stand in for it, under its name in the temporary folder: A does not hand over to
#      it either; it says why it cannot start.
#   3. No XDG_RUNTIME_DIR, and B has taken the socket name A's instance used to listen on in
#      the temporary folder (and Qt's runtime-<user> folder): A's program runs all the same, its
#      socket in a folder of its own that only A may enter, and A's second start hands over.
# B's program is never asked to show anything.
# Usage: instance-users.sh <kestrin-executable> <e2ehelper-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
helper="$2"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$helper" ] || { echo "FAIL: $helper is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ "$(id -u)" -eq 0 ] || { echo "SKIP: two local users can be made only as root"; exit 77; }
need_tools Xvfb xdotool useradd userdel setpriv flock sha256sum realpath hostname

name=instance-users
budget=100
e2e_setup
users=()
after_cleanup() {
    local u
    for u in "${users[@]}"; do userdel "$u" >/dev/null 2>&1 || userdel -f "$u" >/dev/null 2>&1 || true; done
}
fail_details() {
    local log
    for log in "$work"/a/data/kestrin/kestrin.dat.lock "$work"/shared/kestrin/kestrin.dat.lock; do
        [ -e "$log" ] && { echo "--- $log:"; cat "$log"; }
    done
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; tail -n 20 "$log"; }
    done
    return 0
}

# --- two users, folders each may use ------------------------------------------------------------
user_a="kst$$a"
user_b="kst$$b"
for u in "$user_a" "$user_b"; do
    useradd --no-create-home --no-user-group --shell /usr/sbin/nologin "$u" >/dev/null 2>&1 ||
        { echo "SKIP: useradd cannot make a user here"; exit 77; }
    users+=("$u")
done
uid_a="$(id -u "$user_a")"
chmod 711 "$work"
for u in a b; do
    mkdir -p "$work/$u"
    chown "$(eval echo "\$user_$u")" "$work/$u"
    chmod 711 "$work/$u"
done
shared="$work/shared" # a folder everyone may write to, as /tmp
mkdir -p "$shared" "$work/tmp"
chmod 1777 "$shared" "$work/tmp"
# as <user> <command...>: becomes the command, run as that user. Started with "&" its id is the
# command's own; in the foreground it is run in a subshell: (as ...).
as() {
    local u="$1"
    shift
    exec setpriv --reuid="$(id -u "$u")" --regid="$(id -g "$u")" --clear-groups -- "$@"
}

start_xvfb

# --- B's program, posing as a running Kestrin ---------------------------------------------------
b_socket="$work/b/answer.socket"
as "$user_b" "$helper" answershow "$b_socket" >"$work/b-socket.log" 2>&1 &
pids+=($!)
wait_until 10 grep -q '^ready$' "$work/b-socket.log" || fail "B's socket did not start"
b_asked() { grep -q '^asked$' "$work/b-socket.log"; }
# plant <lock>: B's lock, open to all, held by a process of B's, naming B's socket.
plant() {
    local lock="$1"
    # shellcheck disable=SC2016 # expanded by the inner shell, as B
    as "$user_b" sh -c 'umask 0
printf "Kestrin instance\npid=%s\nhost=%s\nserver=%s\n" $$ "$2" "$3" >"$1"
exec 9<"$1"
flock -x 9
exec sleep 600' sh "$lock" "$(hostname)" "$b_socket" >/dev/null 2>&1 &
    pids+=($!)
    held() { [ -s "$lock" ] && ! (as "$user_b" flock -n -x "$lock" true); }
    wait_until 10 held || fail "B's lock $lock is not held"
}
# The key in the names of the stand-in lock and the socket: from the data file's full path.
key_of() { printf '%s/kestrin.dat' "$(realpath "$1")" | sha256sum | cut -c1-16; }

# --- A's program ----------------------------------------------------------------------------------
mkdir -p "$work/a/home" "$work/a/run"
chown "$user_a" "$work/a/home" "$work/a/run"
chmod 700 "$work/a/run"
# start_a <log> <variable=value...>: A's program in the background, its id in $pid.
start_a() {
    local log="$1"
    shift
    as "$user_a" env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" HOME="$work/a/home" \
        XDG_CONFIG_HOME="$work/a/home/.config" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
        DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/no-bus" NO_AT_BRIDGE=1 LC_ALL=C.UTF-8 TZ=UTC \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" "$@" "$exe" >"$work/$log.log" 2>&1 &
    pid=$!
    pids+=("$pid")
}
ended() { ! kill -0 "$1" 2>/dev/null; }
# refused <log> <text>: A's start shows its error box, says text, and ends with a failure.
refused() {
    local log="$1" said="$2" box
    box_or_end() { titled_present "Error" || ended "$pid"; }
    wait_until 30 box_or_end || fail "$log: A's start shows no message"
    if ! titled_present "Error"; then
        reap "$pid"
        ! b_asked || fail "$log: A's start handed over to B's program and ended with $code"
        fail "$log: A's start ended with $code without a message"
    fi
    shot "$log"
    for _ in 1 2 3; do
        box="$(window_titled "Error")"
        [ -n "$box" ] && timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null || true
        sleep 0.4
        xdotool key Return 2>/dev/null || true
        wait_until 5 ended "$pid" && break
    done
    ended "$pid" || fail "$log: the start does not end once its message is closed"
    reap "$pid"
    [ "$code" -ne 0 ] || fail "$log: a start that could not run ended with exit code 0"
    grep -qxF "kestrin: $said" "$work/$log.log" || fail "$log: the start did not say \"$said\""
    ! b_asked || fail "$log: B's program was asked to show the window"
}

# --- 1. B's lock in a data folder open to everyone ------------------------------------------------
mkdir -p "$shared/kestrin"
chmod 777 "$shared/kestrin"
lock="$shared/kestrin/kestrin.dat.lock"
plant "$lock"
start_a planted XDG_DATA_HOME="$shared" XDG_RUNTIME_DIR="$work/a/run"
refused planted "Kestrin cannot start: the lock file $lock belongs to another user ($user_b)."
echo "ok 1 - B's lock in an open data folder: A does not hand over, and says whose it is"

# --- 2. no runtime folder, B's lock where the stand-in lock used to be ---------------------------
data_a="$work/a/data/kestrin"
mkdir -p "$data_a"
chown -R "$user_a" "$work/a/data"
chmod 555 "$data_a" # a data folder that cannot hold a lock
(as "$user_b" mkdir -m 700 "$work/tmp/runtime-$user_a")
plant "$work/tmp/kestrin-$uid_a-$(key_of "$data_a").lock"
start_a standin XDG_DATA_HOME="$work/a/data" TMPDIR="$work/tmp"
refused standin "Kestrin cannot start: the lock file $data_a/kestrin.dat.lock cannot be created: Permission denied, and without a private runtime folder (XDG_RUNTIME_DIR) there is no other place for it."
echo "ok 2 - no runtime folder, B's lock in the temporary folder: A does not hand over to it"

# --- 3. no runtime folder, B on the socket name A's program used to take --------------------------
chmod 755 "$data_a"
squatted="$work/tmp/kestrin-$uid_a-$(key_of "$data_a").socket"
as "$user_b" "$helper" answershow "$squatted" >"$work/b-squat.log" 2>&1 &
pids+=($!)
wait_until 10 grep -q '^ready$' "$work/b-squat.log" || fail "B's socket in the temporary folder did not start"
start_a first XDG_DATA_HOME="$work/a/data" TMPDIR="$work/tmp"
first=$pid
lock="$data_a/kestrin.dat.lock"
holds_lock() { grep -aq "^pid=$first\$" "$lock" 2>/dev/null; }
wait_until 30 holds_lock || fail "A's program does not hold its lock $lock"
wait_until 30 titled_present "Kestrin! v1.0" || fail "A's program shows no window"
socket="$(sed -n 's/^server=//p' "$lock")"
[ -n "$socket" ] || fail "A's program listens on no socket"
[ "$socket" != "$squatted" ] || fail "A's program listens on the name B had taken"
folder="$(dirname "$socket")"
case "$folder" in "$work/tmp/kestrin-"??????) ;; *) fail "A's socket is not in a folder of its own: $socket" ;; esac
[ "$(stat -c '%U %a %F' "$folder")" = "$user_a 700 directory" ] ||
    fail "A's socket folder is not A's alone: $(stat -c '%U %a %F' "$folder")"
[ "$(stat -c '%U %F' "$socket")" = "$user_a socket" ] || fail "A's socket is not A's: $socket"
shot first-running

start_a second XDG_DATA_HOME="$work/a/data" TMPDIR="$work/tmp"
second=$pid
wait_until 20 ended "$second" || fail "A's second start keeps running beside the first"
reap "$second"
[ "$code" -eq 0 ] || fail "A's second start ended with exit code $code: $(cat "$work/second.log")"
! grep -q '^asked$' "$work/b-squat.log" || fail "B's program on the taken name was asked to show"
! b_asked || fail "B's program was asked to show the window"
kill -TERM "$first"
wait_until 10 ended "$first" || fail "A's program does not end on SIGTERM"
reap "$first"
[ "$code" -eq 0 ] || fail "A's program ended with exit code $code"
[ ! -e "$folder" ] || fail "A's socket folder stays behind after the program ended"
echo "ok 3 - no runtime folder, B on the old socket name: A runs, its socket A's alone, a second start hands over"
echo "PASS"
