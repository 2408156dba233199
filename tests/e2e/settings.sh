#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program on its own virtual X display with a settings file it cannot use as it is:
#   1. a named pipe in its place: one error box, then the window; SIGTERM ends it; still a pipe
#   2. one line it cannot read: one error box, the reminders of its Path; the file keeps its bytes
#   3. (root only) its folder on a full disk: no box at start; a change in Options gives one error
#      box, an OK that changes nothing none; the file keeps its bytes
# No window manager runs, so there is no tray and the main window shows once start-up is done.
#   settings.sh <kestrin-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool

name=settings
# However the waits add up, the run ends by itself well before CTest's limit.
budget=100
e2e_setup
mounted=""
after_cleanup() { [ -z "$mounted" ] || umount -l "$mounted" 2>/dev/null || true; }
boxes() { xdotool search --onlyvisible --name '^Error$' 2>/dev/null | wc -l; }

# --- the display -------------------------------------------------------------------------------
start_xvfb
make_home
folder="$XDG_CONFIG_HOME/kestrin"
settings="$folder/registry.reg"
mkdir -p "$folder"

# Started as it is: no faketime, so the shell's own id is the program's.
start_kestrin() {
    "$exe" >"$work/kestrin.log" 2>&1 &
    kestrin_pid=$!
    pids+=("$kestrin_pid")
}
# The one error box about the settings file, answered with Enter; then the main window.
told_once_then_window() {
    wait_until 20 titled_present "Error" || fail "$1: no error box at start"
    sleep 0.5
    [ "$(boxes)" -eq 1 ] || fail "$1: more than one error box"
    shot "$2-told"
    xdotool windowfocus --sync "$(window_titled "Error")" 2>/dev/null || true
    sleep 0.3
    xdotool key Return
    wait_until 10 titled_absent "Error" || fail "$1: Enter does not close the box"
    wait_until 20 titled_present "Kestrin! v1.0" || fail "$1: the main window is not shown"
    sleep 0.5
    titled_absent "Error" || fail "$1: told more than once"
    shot "$2-window"
}
end_with_sigterm() {
    sigterm_kestrin 10 "$1: SIGTERM does not end the program"
    [ "$code" -eq 0 ] || fail "$1: the program ended with exit code $code"
}

# --- 1. a named pipe -----------------------------------------------------------------------------
mkfifo "$settings"
start_kestrin
told_once_then_window "named pipe" fifo
end_with_sigterm "named pipe"
[ -p "$settings" ] || fail "the named pipe was replaced"
echo "ok - a named pipe as the settings file: told once, the window shows, SIGTERM ends it"
rm -f "$settings"

# --- 2. one bad line -----------------------------------------------------------------------------
notes="$home/notes"
mkdir -p "$notes"
# The data file of an earlier run, moved into the folder the settings name.
start_kestrin
wait_until 20 titled_present "Kestrin! v1.0" || fail "a first start shows no window"
end_with_sigterm "first start"
mv "$XDG_DATA_HOME/kestrin/kestrin.dat" "$notes/kestrin.dat"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\n"ObsoleteWarn"=dword:00000000\nDeleteWarn=off\n"Path"="%s/"\n' \
    "$notes" >"$settings"
cp "$settings" "$work/settings.before"
start_kestrin
told_once_then_window "one bad line" badline
end_with_sigterm "one bad line"
cmp -s "$settings" "$work/settings.before" || fail "the settings file with a bad line changed"
[ ! -e "$XDG_DATA_HOME/kestrin/kestrin.dat" ] || fail "the Path of the settings file was not used"
[ -s "$notes/kestrin.dat" ] || fail "no data file in the folder Path names"
echo "ok - one bad line: told once, its Path used, the file unchanged"

# --- 3. a full disk --------------------------------------------------------------------------------
if [ "$(id -u)" -eq 0 ] &&
    mount -t tmpfs -o size=64k tmpfs "$folder" 2>/dev/null; then
    mounted="$folder"
    # Only Path: start-up writes the warnings' defaults, which cannot fit.
    printf 'Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Orvane\\Kestrin!]\n"Path"="%s/"\n' \
        "$notes" >"$settings"
    cp "$settings" "$work/settings.before"
    head -c 1M /dev/zero >"$folder/filler" 2>/dev/null || true
    start_kestrin
    wait_until 20 titled_present "Kestrin! v1.0" || fail "full disk: the main window is not shown"
    sleep 1
    [ "$(boxes)" -eq 0 ] || fail "full disk: an error box at start"
    main="$(window_titled "Kestrin! v1.0")"
    # Options from the Reminders menu (a click on its title; no window manager, so a click on
    # the list's empty space first gives the window the keyboard).
    options_ok() { # $1: the check boxes to click before OK, as x,y in the dialog
        local spot
        xdotool mousemove --window "$main" 300 150 click 1
        sleep 0.4
        xdotool mousemove --window "$main" 30 10 click 1
        sleep 0.5
        xdotool key o
        wait_until 10 titled_present "Options" || fail "full disk: Reminders > Options does not open"
        options="$(window_titled "Options")"
        for spot in $1; do
            xdotool mousemove --window "$options" "${spot%,*}" "${spot#*,}" click 1
            sleep 0.3
        done
        xdotool mousemove --window "$options" 125 168 click 1 # o k
    }
    options_ok "76,44" # the obsolete-reminders warning, off
    # Told over Options, which closes once the box is answered.
    wait_until 10 titled_present "Error" || fail "full disk: a change that cannot be kept is not told"
    sleep 0.5
    [ "$(boxes)" -eq 1 ] || fail "full disk: more than one error box for one change"
    shot fulldisk-options-told
    xdotool windowfocus --sync "$(window_titled "Error")" 2>/dev/null || true
    sleep 0.3
    xdotool key Return
    wait_until 10 titled_absent "Error" || fail "full disk: Enter does not close the box"
    wait_until 5 titled_absent "Options" || fail "full disk: OK does not close Options"
    options_ok "" # nothing changed
    wait_until 5 titled_absent "Options" || fail "full disk: OK does not close Options"
    sleep 1
    [ "$(boxes)" -eq 0 ] || fail "full disk: an OK that changes nothing is told"
    end_with_sigterm "full disk"
    cmp -s "$settings" "$work/settings.before" || fail "the settings file changed on a full disk"
    echo "ok - a full disk: nothing at start, a change in Options told once, the file unchanged"
else
    echo "skip - a full disk needs root to mount a small file system"
fi

echo "PASS: settings files that cannot be used as they are"
