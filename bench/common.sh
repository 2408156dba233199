# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by startup.sh and idle.sh: a private X display without a window manager (so without a
# tray, and the main window shows at once), a private home, and a data file of N reminders.
# Sourced, not run.

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${KESTRIN_BUILD:-$here/build-test}"
kestrin="$build/src/kestrin"
gendata="$build/bench/kestrin_gendata"

need() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "$tool is missing: bash scripts/setup.sh test installs it" >&2
            exit 77
        fi
    done
}

check_build() {
    if [ ! -x "$kestrin" ] || [ ! -x "$gendata" ]; then
        echo "Build $kestrin and $gendata first (a build folder configured with" >&2
        echo "-DKESTRIN_BUILD_BENCH=ON; KESTRIN_BUILD names it):" >&2
        echo "  cmake --build ${build#$here/} --target kestrin kestrin_gendata" >&2
        exit 2
    fi
}

work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

start_display() {
    local fifo="$work/displayfd"
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>"$work/xvfb.log" &
    xvfb_pid=$!
    local number
    read -r number <"$fifo"
    export DISPLAY=":$number"
}

# A fresh home with a data file of $1 reminders, none due today and none obsolete; with
# KESTRIN_BENCH_RULES=1 each has a rule, kept in the calendar file beside it.
make_home() {
    local home="$work/home-$1-$RANDOM"
    mkdir -p "$home/.config" "$home/.local/share" "$home/runtime"
    chmod 700 "$home/runtime"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    export XDG_RUNTIME_DIR="$home/runtime"
    local rules=()
    [ "${KESTRIN_BENCH_RULES:-0}" = 1 ] && rules=(--rules)
    "$gendata" "${rules[@]}" "$1" "$XDG_DATA_HOME/kestrin" >/dev/null
}

now_ns() { date +%s%N; }

# Waits until the main window is mapped; fails after 60 seconds.
wait_for_window() {
    local deadline=$(($(date +%s) + 60))
    until xdotool search --onlyvisible --name '^Kestrin! v1\.0$' >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge "$deadline" ] || ! kill -0 "$app_pid" 2>/dev/null; then
            echo "the main window did not show; see $work/kestrin.log" >&2
            cat "$work/kestrin.log" >&2 || true
            return 1
        fi
        sleep 0.002
    done
}

# No session bus: no tray, no desktop services; the program runs as on a bare X display. The
# bus's address names nothing, so that no one tries to start a bus for the display (autolaunch),
# which a desktop with a bus never does.
no_bus() {
    env -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb "$@"
}

start_kestrin() {
    # env, not the function: $! is then the program itself (env runs it in its own place).
    env -u WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" QT_QPA_PLATFORM=xcb \
        "$kestrin" >"$work/kestrin.log" 2>&1 &
    app_pid=$!
}

stop_kestrin() {
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
}
