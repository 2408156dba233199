#!/usr/bin/env bash
# The data folder setting Path, relative or with "~", started from a folder other than the home:
# the real program on its own virtual X display without a window manager (so the window shows at
# once). The data file lands below the home, nothing is written to the working folder, and the
# setting stays as the user wrote it.
#   datafolder.sh <kestrin-executable>
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work="$(mktemp -d)"
pids=()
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
fail() {
    echo "FAIL: $*"
    if [ -s "$work/kestrin.log" ]; then
        echo "--- kestrin's output:"
        cat "$work/kestrin.log"
    fi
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
main_shown() { [ -n "$(xdotool search --onlyvisible --name '^Kestrin! v1\.0$' 2>/dev/null)" ]; }

mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
read -r -t 20 display <"$work/displayfd" || true
[ -n "$display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$display"

home="$work/home"
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" NO_AT_BRIDGE=1 \
    LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
unset XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME \
    SESSION_MANAGER DESKTOP_SESSION
settings="$XDG_CONFIG_HOME/kestrin/registry.reg"
mkdir -p "$(dirname "$settings")"
elsewhere="$work/elsewhere"

# One start from $elsewhere with Path set to $1: the data file must come to be at $2.
start_with_path() {
    local path="$1" expected="$2" pid code
    rm -rf "$elsewhere"
    mkdir -p "$elsewhere" "$(dirname "$expected")"
    printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\n"ObsoleteWarn"=dword:00000001\n"DeleteWarn"=dword:00000001\n"Path"="%s"\n' \
        "$path" >"$settings"
    (cd "$elsewhere" && exec "$exe") >"$work/kestrin.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    wait_until 30 main_shown || fail "Path \"$path\": the main window does not show"
    wait_until 10 test -s "$expected" || fail "Path \"$path\": no data file at $expected"
    [ -z "$(ls -A "$elsewhere")" ] ||
        fail "Path \"$path\": written to the working folder: $(ls -A "$elsewhere")"
    grep -qxF "\"Path\"=\"$path\"" "$settings" ||
        fail "Path \"$path\" was rewritten: $(cat "$settings")"
    kill -TERM "$pid"
    code=0
    wait "$pid" || code=$?
    forget "$pid"
    [ "$code" -eq 0 ] || fail "Path \"$path\": ended with exit code $code on SIGTERM"
    wait_until 10 bash -c '! xdotool search --onlyvisible --name "^Kestrin! v1\\.0$" >/dev/null 2>&1' ||
        fail "Path \"$path\": the window stays after the end"
    echo "ok - Path \"$path\" keeps the data file at ${expected#"$home"/} in the home"
}

start_with_path "notes" "$home/notes/kestrin.dat"
# shellcheck disable=SC2088 # the program expands it, not the shell
start_with_path "~/journal/kestrin" "$home/journal/kestrin/kestrin.dat"
start_with_path "~" "$home/kestrin.dat"
echo "PASS"
