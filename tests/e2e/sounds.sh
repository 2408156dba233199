#!/usr/bin/env bash
# Reminders whose sound file is no file: the real program on its own virtual X display, with a
# tray (icewm) and a fake clock that reaches the reminders' minute seconds after the start.
#   sounds.sh <kestrin-executable> <kestrin_e2e_reminders-executable>
# Two reminders fall due in the same minute, one with a link to /dev/zero named zero.wav as its
# sound, one with a named pipe alarm.wav. Both popups come, one after the other, the pipe is
# never opened, the program still answers a second start, and SIGTERM ends it at once with 0.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
writer="$2"
mode=sounds
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
for tool in Xvfb xdotool icewm faketime python3 mkfifo; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
pids=() # started processes, ended in reverse order
cleanup() {
    local status=$? i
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
    import -window root "$KESTRIN_E2E_SHOTS/$mode-$(printf %02d $step)-$1.png" 2>/dev/null || true
}
fail() {
    echo "FAIL: $*"
    if [ -s "$work/kestrin.log" ]; then
        echo "--- kestrin's output:"
        cat "$work/kestrin.log"
    fi
    if command -v import >/dev/null && [ -n "${DISPLAY:-}" ]; then
        import -window root "$PWD/e2e-$mode-failure.png" 2>/dev/null &&
            echo "screen at failure: $PWD/e2e-$mode-failure.png"
    fi
    exit 1
}

budget=100 # seconds, well inside CTest's limit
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
    local title="$1" re
    re="^$(printf '%s' "$title" | sed 's/[][\.*^$?+(){}|]/\\&/g')\$"
    xdotool search --onlyvisible --name "$re" 2>/dev/null | head -n 1 || true
}
titled_present() { [ -n "$(window_titled "$1")" ]; }
titled_absent() { [ -z "$(window_titled "$1")" ]; }
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }
focus() {
    timeout 5 xdotool windowactivate --sync "$1" 2>/dev/null || true
    wait_until 5 is_active "$1" || fail "window $1 does not take the focus"
    sleep 0.4
}

# A reader holds the pipe open: whoever opened it to play it would wait there for ever. Opening
# it for writing, when it succeeds, also lets that reader go again.
pipe_has_reader() {
    python3 -c 'import os, sys
try:
    fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NONBLOCK)
except OSError:
    sys.exit(1)
os.close(fd)' "$1"
}

# --- the display, a home of its own, the tray --------------------------------------------------
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
read -r -t 20 display <"$work/displayfd" || true
[ -n "$display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$display"
echo "display $DISPLAY"

home="$work/home"
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" NO_AT_BRIDGE=1 \
    LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
unset XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME \
    SESSION_MANAGER DESKTOP_SESSION

icewm >"$work/icewm.log" 2>&1 &
pids+=($!)
tray=""
have_tray() {
    tray="$(xdotool search --name '^SystemTray$' 2>/dev/null | head -n 1 || true)"
    [ -n "$tray" ]
}
wait_until 20 have_tray || fail "icewm shows no system tray"
sleep 1

# --- the reminders ----------------------------------------------------------------------------
# The fake clock starts 20 seconds before the reminders' minute and runs on at the real rate.
day="2026-12-22"
minute="10:30"
fake_start="$day 10:29:40"
sounds="$home/sounds"
mkdir -p "$sounds"
mkfifo "$sounds/alarm.wav"
ln -s /dev/zero "$sounds/zero.wav"
"$writer" "$XDG_DATA_HOME/kestrin" "$day" "$minute" \
    "Device sound" "$sounds/zero.wav" "Pipe sound" "$sounds/alarm.wav" ||
    fail "the reminders could not be written"

# --- the program ------------------------------------------------------------------------------
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
# shellcheck disable=SC2016 # the inner shell expands them
faketime -f "@$fake_start" bash -c 'echo $$ >"$0"; exec "$1"' "$work/kestrin.pid" "$exe" \
    >"$work/kestrin.log" 2>&1 &
wrapper_pid=$!
pids+=("$wrapper_pid")
wait_until 10 test -s "$work/kestrin.pid" || fail "the program did not start"
kestrin_pid="$(cat "$work/kestrin.pid")"
[ "$kestrin_pid" = "$wrapper_pid" ] || pids+=("$kestrin_pid")
running() { kill -0 "$kestrin_pid" 2>/dev/null; }
ended() { ! running; }
echo "ok 1 - started at $fake_start (fake), reminders due at $minute"

# --- the popups, one after the other ----------------------------------------------------------
close_popup() {
    local popup
    popup="$(window_titled "$1")"
    sleep 1.6 # the popup ignores keys and clicks for its first second and a half
    focus "$popup"
    xdotool mousemove --window "$popup" 61 208 click 1 # Close
    wait_until 10 titled_absent "$1" || fail "Close does not close \"$1\""
}
wait_until 60 titled_present "Alarm: Device sound" || fail "no popup for the /dev/zero sound"
shot device-popup
! pipe_has_reader "$sounds/alarm.wav" || fail "the pipe was opened while the first popup shows"
close_popup "Alarm: Device sound"
echo "ok 2 - popup for the link to /dev/zero, closed"

# The next presentation is where a player stuck in its last file would hold the program.
wait_until 10 titled_present "Alarm: Pipe sound" || fail "no popup for the pipe sound after the first"
shot pipe-popup
sleep 0.5
! pipe_has_reader "$sounds/alarm.wav" || fail "the pipe was opened as a sound file"
close_popup "Alarm: Pipe sound"
echo "ok 3 - popup for the named pipe, the pipe never opened, closed"

# --- the program still answers: a second start shows its window ------------------------------
"$exe" >"$work/second.log" 2>&1 &
second=$!
pids+=("$second")
second_ended() { ! kill -0 "$second" 2>/dev/null; }
wait_until 20 second_ended || fail "a second start keeps running beside the first"
reap "$second"
[ "$code" -eq 0 ] || fail "a second start ended with exit code $code: $(cat "$work/second.log")"
wait_until 10 titled_present "Kestrin! v1.0" || fail "the running program does not show its window"
shot restored
echo "ok 4 - a second start hands over and the running program shows its window"

# --- SIGTERM ends it at once ------------------------------------------------------------------
kill -TERM "$kestrin_pid"
wait_until 5 ended || fail "the program is still running 5 s after SIGTERM"
forget "$kestrin_pid"
reap "$wrapper_pid"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code on SIGTERM"
echo "ok 5 - SIGTERM ends the program within 5 s with exit code 0"
echo "PASS"
