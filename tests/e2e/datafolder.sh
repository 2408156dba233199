#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The data folder setting Path, relative or with "~", started from a folder other than the home:
# the real program on its own virtual X display without a window manager (so the window shows at
# once). The data file lands below the home, nothing is written to the working folder, and the
# setting stays as the user wrote it.
#   datafolder.sh <kestrin-executable>
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool

name=datafolder
budget=100
e2e_setup
main_shown() { [ -n "$(xdotool search --onlyvisible --name '^Kestrin! v1\.0$' 2>/dev/null)" ]; }

start_xvfb
make_home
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
