#!/usr/bin/env bash
# One Kestrin per data file, on its own virtual X display with a tray (icewm):
#   - a second start whose runtime folder differs (su without a login session) ends with exit
#     code 0 and brings up the running program's window;
#   - a start while the running program cannot answer (stopped) says so in a box and ends with
#     a failure, instead of ending without a word;
#   - random bytes where the lock lies do not keep the program from starting.
# Usage: e2e-instance.sh <kestrin-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
for tool in Xvfb xdotool xwininfo icewm; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
pids=() # started processes, ended in reverse order
stopped=""
cleanup() {
    local status=$? i
    [ -n "$stopped" ] && kill -CONT "$stopped" 2>/dev/null
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
    done
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            kill -0 "${pids[i]}" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
forget() {
    local keep=() p
    for p in "${pids[@]}"; do
        [ "$p" = "$1" ] || keep+=("$p")
    done
    pids=("${keep[@]}")
}
# Waits for an ended child; its exit code is left in $code.
reap() {
    code=0
    wait "$1" || code=$?
    forget "$1"
}

step=0
shot() {
    [ -n "${KESTRIN_E2E_SHOTS:-}" ] && command -v import >/dev/null || return 0
    step=$((step + 1))
    mkdir -p "$KESTRIN_E2E_SHOTS"
    import -window root "$KESTRIN_E2E_SHOTS/instance-$(printf %02d $step)-$1.png" 2>/dev/null || true
}
fail() {
    echo "FAIL: $*"
    local log
    for log in "$work"/*.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; cat "$log"; }
    done
    exit 1
}
budget=100
wait_until() {
    local seconds="$1"
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "$budget" ] || fail "out of time after $SECONDS s, waiting for: $*"
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep 0.2
    done
}
window_titled() {
    local re
    re="^$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g')\$"
    xdotool search --onlyvisible --name "$re" 2>/dev/null | head -n 1 || true
}
titled_present() { [ -n "$(window_titled "$1")" ]; }
titled_absent() { [ -z "$(window_titled "$1")" ]; }
ended() { ! kill -0 "$1" 2>/dev/null; }

# --- the display and the tray ------------------------------------------------------------------
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >"$work/xvfb.out" 2>&1 &
pids+=($!)
display=""
read -r -t 20 display <"$work/displayfd" || true
[ -n "$display" ] || { cat "$work/xvfb.out"; fail "Xvfb did not start"; }
export DISPLAY=":$display"

home="$work/home"
mkdir -p "$home" "$work/run1" "$work/run2"
chmod 700 "$work/run1" "$work/run2"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run1" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" NO_AT_BRIDGE=1 \
    LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
unset XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME \
    SESSION_MANAGER DESKTOP_SESSION
data="$XDG_DATA_HOME/kestrin/kestrin.dat"
lock="$data.lock"

icewm >"$work/icewm.out" 2>&1 &
pids+=($!)
have_tray() { [ -n "$(xdotool search --name '^SystemTray$' 2>/dev/null | head -n 1)" ]; }
wait_until 20 have_tray || fail "icewm shows no system tray"
sleep 1

# The program, started in the background with a runtime folder of its choosing; its id in $pid.
start() {
    local runtime="$1" log="$2"
    XDG_RUNTIME_DIR="$runtime" "$exe" >"$work/$log.log" 2>&1 &
    pid=$!
    pids+=("$pid")
}
# The running program has settled: its lock names it and its data file is written.
holds_lock() { [ -s "$data" ] && grep -aq "^pid=$1\$" "$lock" 2>/dev/null; }

# --- 1. a second start under another runtime folder hands over ---------------------------------
start "$work/run1" first
first=$pid
wait_until 30 holds_lock "$first" || fail "the first start does not hold the lock $lock"
sleep 1
titled_absent "Kestrin! v1.0" || fail "the main window is shown at start although there is a tray"
shot first-in-tray

start "$work/run2" second
second=$pid
wait_until 20 ended "$second" || fail "a second start under another runtime folder keeps running"
reap "$second"
[ "$code" -eq 0 ] || fail "the second start ended with exit code $code"
wait_until 10 titled_present "Kestrin! v1.0" || fail "the second start does not show the first's window"
[ "$(xdotool search --onlyvisible --name '^Kestrin! v1\.0$' | wc -l)" -eq 1 ] ||
    fail "more than one main window after the second start"
shot handed-over
echo "ok 1 - a second start under another runtime folder ends with 0 and shows the running window"

# --- 2. a running program that cannot answer is named, not passed over -------------------------
kill -STOP "$first"
stopped="$first"
start "$work/run2" third
third=$pid
wait_until 20 titled_present "Error" || fail "no message while the running program does not answer"
! ended "$third" || fail "the start ended before its message was read"
shot not-answering
# OK is the box's default button. A slow build may still be mapping the box: ask again.
for try in 1 2 3; do
    box="$(window_titled "Error")"
    [ -n "$box" ] && timeout 5 xdotool windowactivate --sync "$box" 2>/dev/null || true
    sleep 0.4
    xdotool key Return 2>/dev/null || true
    wait_until 5 ended "$third" && break
done
ended "$third" || fail "the start does not end once its message is closed"
reap "$third"
[ "$code" -ne 0 ] || fail "a start that could not run ended with exit code 0"
kill -CONT "$first"
stopped=""
echo "ok 2 - while the running program cannot answer, a start says so and ends with code $code"

kill -TERM "$first"
wait_until 10 ended "$first" || fail "the first does not end on SIGTERM"
reap "$first"
[ "$code" -eq 0 ] || fail "the first ended with exit code $code"
[ ! -e "$lock" ] || fail "the lock stays behind after the program ended"

# --- 3. random bytes where the lock lies -------------------------------------------------------
head -c 400 /dev/urandom >"$lock"
# An earlier version kept its lock in the runtime folder.
head -c 400 /dev/urandom >"$work/run1/kestrin-$(id -u).lock"
rm -f "$data"
start "$work/run1" fourth
fourth=$pid
wait_until 30 holds_lock "$fourth" || fail "random bytes in the lock keep the program from starting"
shot after-random-lock
kill -TERM "$fourth"
wait_until 10 ended "$fourth" || fail "the program does not end on SIGTERM"
reap "$fourth"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code"
echo "ok 3 - random bytes in the lock: the program starts, runs and ends as usual"
echo "PASS"
