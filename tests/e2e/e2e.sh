#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the real program on its own virtual X display, the way a person does.
#   e2e.sh <kestrin-executable> tray     icewm supplies a tray: start hidden in the tray, a second
#                                        start, restore, add a reminder, see its popup and the
#                                        remind-again popup, exit from the tray menu
#   e2e.sh <kestrin-executable> notray   no window manager, so no tray: the window shows at once;
#                                        its first start makes its folders and files private;
#                                        Options writes the autostart entry; Exit; a file the
#                                        user shared stays shared through a save
#   e2e.sh <kestrin-executable> latetray no tray at start, so the window shows; a window manager
#                                        with a tray comes later and announces it: Hide now hides
#                                        the window to that tray, with no look on a timer
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
mode="${2:-tray}"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }

needed=(Xvfb xdotool xwininfo python3)
[ "$mode" = tray ] && needed+=(icewm faketime)
[ "$mode" = latetray ] && needed+=(icewm)
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools "${needed[@]}"

name="$mode"
budget=270
e2e_setup

# Without a window manager only the keyboard focus can be set; with one, the window is activated.
if [ "$mode" != tray ]; then
    focus() {
        timeout 5 xdotool windowfocus --sync "$1" 2>/dev/null || true
        sleep 0.4
    }
fi

# A window of the program (a menu, a box) is mapped besides the ones given.
other_window_shown() {
    local w known
    for w in $(xdotool search --onlyvisible --class '^kestrin$' 2>/dev/null); do
        for known in "$@"; do [ "$w" = "$known" ] && continue 2; done
        return 0
    done
    return 1
}
# Opens the Reminders menu of the main window with a click on its title at the window's top left.
# (Alt+R is no way to it: the Remove button has the same accelerator, and Qt hands a shortcut
# that two controls share to each of them in turn, so only every other press opens the menu.)
open_reminders_menu() {
    local main="$1" try
    for try in 1 2; do
        xdotool mousemove --window "$main" 30 10 click 1
        wait_until 3 other_window_shown "$main" && return 0
    done
    fail "a click on Reminders does not open the menu"
}

# --- the display -------------------------------------------------------------------------------
start_xvfb
echo "display $DISPLAY"

make_home
data="$XDG_DATA_HOME/kestrin/kestrin.dat"
settings="$XDG_CONFIG_HOME/kestrin/registry.reg"

if [ "$mode" = tray ]; then
    start_icewm
    sleep 1 # the taskbar claims the tray selection once it is mapped
fi

# --- the program ------------------------------------------------------------------------------
data_holds() { [ -f "$data" ] && grep -aqF -- "$1" "$data"; }

# The octal permissions of each path given that are not the mode given.
not_mode() {
    local mode="$1" path
    shift
    for path in "$@"; do
        [ "$(stat -c %a "$path" 2>/dev/null)" = "$mode" ] ||
            echo "$path is $(stat -c %a "$path" 2>/dev/null || echo missing)"
    done
}

if [ "$mode" = latetray ]; then
    start_kestrin
    wait_until 30 titled_present "Kestrin! v1.0" ||
        fail "without a tray the main window is not shown at start"
    main="$(window_titled "Kestrin! v1.0")"
    shot no-tray-yet
    # The tray comes: icewm takes the tray selection and says so with a MANAGER message. The
    # program heard of it if Hide hides to the tray within seconds, long before any once-a-minute
    # look would have come.
    start_icewm
    sleep 2
    focus "$main"
    open_reminders_menu "$main"
    xdotool key h
    wait_until 5 titled_absent "Kestrin! v1.0" ||
        fail "Hide does not hide the window once a tray has come"
    wait_until 5 icon_present || fail "no icon in the tray that came after the start"
    shot in-late-tray
    sigterm_kestrin 15 "SIGTERM did not end the program"
    echo "PASS: a tray that comes after the start is used as soon as it announces itself"
    exit 0
fi

if [ "$mode" = notray ]; then
    # A first start under the usual umask, into a home without the XDG folders.
    umask 022
    start_kestrin
    wait_until 30 titled_present "Kestrin! v1.0" ||
        fail "without a tray the main window is not shown at start"
    shot shown-at-start
    [ -s "$data" ] || fail "no data file at $data"
    [ -s "$settings" ] || fail "no settings file at $settings"
    wrong="$(not_mode 700 "$home/.local" "$XDG_DATA_HOME" "$(dirname "$data")" "$XDG_CONFIG_HOME" \
        "$(dirname "$settings")")$(not_mode 600 "$data" "$settings")"
    [ -z "$wrong" ] || fail "another user may read what the first start made: $wrong"
    echo "ok - the first start makes its folders 0700 and its files 0600"
    main="$(window_titled "Kestrin! v1.0")"
    # Without a window manager only a click makes the window active; the list's empty space
    # takes it harmlessly.
    activate_main() {
        focus "$main"
        xdotool mousemove --window "$main" 300 150 click 1
        sleep 0.4
    }

    # Options: starting at log-on writes an autostart entry that desktops accept.
    activate_main
    open_reminders_menu "$main"
    xdotool key o
    wait_until 10 titled_present "Options" || fail "Reminders > Options does not open Options"
    options="$(window_titled "Options")"
    xdotool mousemove --window "$options" 78 116 click 1 # the start-up check box
    sleep 0.3
    shot options
    xdotool mousemove --window "$options" 125 168 click 1 # o k
    wait_until 5 titled_absent "Options" || fail "OK does not close Options"
    autostart="$XDG_CONFIG_HOME/autostart/kestrin.desktop"
    wait_until 5 test -s "$autostart" || fail "no autostart entry at $autostart"
    grep -q "^Exec=.*$(basename "$exe")" "$autostart" ||
        fail "the autostart entry does not start the program: $(cat "$autostart")"
    grep -qxF "TryExec=$(realpath "$exe")" "$autostart" ||
        fail "the autostart entry lacks TryExec for the program: $(cat "$autostart")"
    wrong="$(not_mode 700 "$(dirname "$autostart")")$(not_mode 600 "$autostart")"
    [ -z "$wrong" ] || fail "another user may read the autostart entry: $wrong"
    if command -v desktop-file-validate >/dev/null; then
        desktop-file-validate "$autostart" || fail "the autostart entry is not valid"
    fi
    echo "ok - Options writes a valid autostart entry"

    # Exit from the window's own menu: Reminders, its last item.
    activate_main
    open_reminders_menu "$main"
    xdotool key Up
    sleep 0.3
    shot menu-exit
    xdotool key Return
    wait_until 15 ended || fail "Exit did not end the program"
    reap_kestrin
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code"

    # A start and an end that change nothing write nothing: the file is the one the first run
    # left, to the nanosecond.
    chmod 644 "$data"
    inode="$(stat -c %i "$data")"
    stamp="$(stat -c %i.%Y.%y "$data")"
    start_kestrin
    wait_until 30 titled_present "Kestrin! v1.0" || fail "the second run shows no main window"
    sigterm_kestrin 15 "SIGTERM did not end the program"
    [ "$(stat -c %i.%Y.%y "$data")" = "$stamp" ] ||
        fail "a start and an end that changed nothing rewrote the data file"
    echo "ok - a start and an end that change nothing leave the data file as it is"

    # A data file the user shared on purpose stays shared when a change saves it anew.
    start_kestrin
    wait_until 30 titled_present "Kestrin! v1.0" || fail "the third run shows no main window"
    main="$(window_titled "Kestrin! v1.0")"
    activate_main
    xdotool key Insert
    wait_until 10 titled_present "Reminder Settings" || fail "Insert does not open the editor"
    editor="$(window_titled "Reminder Settings")"
    focus "$editor"
    xdotool key ctrl+a
    xdotool type --delay 30 -- "Shared file"
    xdotool key alt+p
    xdotool type --delay 30 -- "A change to save"
    xdotool key alt+o
    wait_until 10 titled_absent "Reminder Settings" || fail "OK does not close the editor"
    wait_until 5 data_holds "Shared file" || fail "the added reminder is not in the data file"
    [ "$(stat -c %i "$data")" != "$inode" ] || fail "the change did not save the data file"
    wrong="$(not_mode 644 "$data")"
    [ -z "$wrong" ] || fail "a save took the user's sharing back: $wrong"
    echo "ok - a rewritten data file keeps its mode"

    # A check box changes the list in memory only; the close steps save it. The file's last
    # value before the end of the list is the one reminder's Enabled: 09 true, 08 false.
    enabled_byte() { tail -c 2 "$data" | head -c 1 | od -An -tx1 | tr -d ' '; }
    [ "$(enabled_byte)" = 09 ] || fail "the added reminder is not enabled in the file"
    inode="$(stat -c %i "$data")"
    xdotool mousemove --window "$main" 19 62 click 1 # the first row's check box
    sleep 0.5
    shot unchecked
    [ "$(stat -c %i "$data")" = "$inode" ] || fail "a check box alone saved the data file"
    sigterm_kestrin 15 "SIGTERM did not end the program"
    [ "$(enabled_byte)" = 08 ] || fail "the close steps did not save the cleared check box"
    echo "ok - a cleared check box is saved by the close steps"
    echo "PASS: without a tray the main window shows at once, and Exit ends the program"
    exit 0
fi

# --- 1. start: hidden in the tray --------------------------------------------------------------
# The fake clock starts 40 seconds before a minute; it runs on at the real rate from there.
fake_start="2026-12-22 10:29:20"
fake_start_s="$(date -u -d "$fake_start" +%s)"
launch_s="$(date +%s.%N)"
start_kestrin faketime -f "@$fake_start"
# What the program's clock reads now. Taken from before the launch, so it never lags behind.
fake_now() { echo "$(date +%s.%N) $launch_s $fake_start_s" | awk '{ printf "%d", $3 + $1 - $2 }'; }

wait_until 30 icon_present || fail "no tray icon after start"
wait_until 10 test -s "$settings" || fail "no settings file at $settings"
wait_until 10 test -s "$data" || fail "no data file at $data"
# The first start records the data folder it chose.
grep -qF "\"Path\"=\"$XDG_DATA_HOME/kestrin/\"" "$settings" ||
    fail "the settings do not name the data folder: $(cat "$settings")"
head -c 8 "$data" | grep -aq 'KSTN' || fail "the data file does not start with its magic string"
sleep 1
titled_absent "Kestrin! v1.0" || fail "the main window is shown at start although there is a tray"
icon="$(icon_window)"
! other_window_shown "$icon" || fail "a window besides the tray icon is shown at start"
shot start-in-tray
echo "ok 1 - starts hidden, icon $icon in the tray, data and settings files written"

# Reminders > Hide: the window goes, the icon comes back.
hide_to_tray() {
    focus "$main"
    open_reminders_menu "$main"
    xdotool key h
    wait_until 5 titled_absent "Kestrin! v1.0" || fail "Reminders > Hide does not hide the window"
    wait_until 10 icon_present || fail "no tray icon after Hide"
    icon="$(icon_window)"
    sleep 1 # the tray and the program finish the icon's embedding before it reacts to clicks
}

# --- a second start hands over to the running program ----------------------------------------
second_start
[ "$code" -eq 0 ] || fail "a second start ended with exit code $code: $(cat "$work/second.log")"
wait_until 10 titled_present "Kestrin! v1.0" || fail "a second start does not show the running one"
[ "$(xdotool search --onlyvisible --name '^Kestrin! v1\.0$' | wc -l)" -eq 1 ] ||
    fail "more than one main window after a second start"
wait_until 10 icon_absent || fail "the tray icon stays while the window is shown"
main="$(window_titled "Kestrin! v1.0")"
shot second-start
hide_to_tray
echo "ok 1b - a second start ends and shows the running program's window; Hide goes back to the tray"

# --- 2. restore, add a reminder ---------------------------------------------------------------
xdotool mousemove --window "$icon" 10 10 click --repeat 2 --delay 120 1
wait_until 10 titled_present "Kestrin! v1.0" || fail "a double click on the icon does not restore"
wait_until 10 icon_absent || fail "the tray icon stays while the window is shown"
main="$(window_titled "Kestrin! v1.0")"
shot restored
focus "$main"
xdotool key Insert
wait_until 10 titled_present "Reminder Settings" || fail "Insert does not open the editor"
editor="$(window_titled "Reminder Settings")"
focus "$editor"

description="Tea break 42"
popup_text="Put the kettle on"
# The description field has the focus and holds a suggestion.
xdotool key ctrl+a
xdotool type --delay 30 -- "$description"
xdotool key alt+p
xdotool type --delay 30 -- "$popup_text"

# The first minute that starts at least 12 seconds from now leaves time to finish the editor.
target_s=$(((($(fake_now) + 12) / 60 + 1) * 60))
target_hms="$(date -u -d "@$target_s" +%H:%M:%S)"
# Alt+T selects the hour of the time field; each full section moves on to the next.
xdotool key alt+t
sleep 0.2
xdotool type --delay 60 -- "${target_hms//:/}"
sleep 0.3
shot editor-filled
xdotool key alt+o
wait_until 10 titled_absent "Reminder Settings" || fail "OK does not close the editor"
[ "$(fake_now)" -lt "$target_s" ] || fail "the editor took too long: the reminder's minute has passed"
wait_until 5 data_holds_text "$description" ||
    fail "the data file does not hold the reminder \"$description\""
data_holds_text "$popup_text" || fail "the data file does not hold the popup text"
data_holds "$target_hms" || fail "the data file does not hold the time $target_hms"
shot added
echo "ok 2 - restored from the tray, reminder \"$description\" at $target_hms added and saved"

# --- 3. the popup, and again ------------------------------------------------------------------
popup_title="Alarm: $description"
wait_until $((target_s - $(fake_now) + 20)) titled_present "$popup_title" ||
    fail "no popup \"$popup_title\" at $target_hms"
seen_s="$(fake_now)"
[ "$seen_s" -ge "$target_s" ] && [ "$seen_s" -lt $((target_s + 60)) ] ||
    fail "the popup came at $(date -u -d "@$seen_s" +%T), not in the minute of $target_hms"
popup="$(window_titled "$popup_title")"
shot popup
# The popup ignores keys and clicks for its first second and a half.
sleep 1.6
focus "$popup"
# Its first choice, 1 minute.
pick_minutes "$popup" 0
shot popup-one-minute
click_close "$popup"
wait_until 10 titled_absent "$popup_title" || fail "Close does not close the popup"
closed_s="$(fake_now)"
echo "ok 3a - popup \"$popup_title\" in its minute, closed with 1 minute"

# The remind-again tick comes once a minute, counted from the start of the program.
wait_until 80 titled_present "$popup_title" || fail "no second popup after 1 minute"
again_s="$(fake_now)"
[ $((again_s - closed_s)) -le 62 ] || fail "the second popup came $((again_s - closed_s)) s late"
popup="$(window_titled "$popup_title")"
shot popup-again
sleep 1.6
focus "$popup"
click_close "$popup" # without a choice
wait_until 10 titled_absent "$popup_title" || fail "Close does not close the second popup"
echo "ok 3b - popup again after $((again_s - closed_s)) s, closed without a choice"

# --- 4. hide, exit from the tray menu ---------------------------------------------------------
main="$(window_titled "Kestrin! v1.0")"
[ -n "$main" ] || fail "the main window went away with the popup"
hide_to_tray
shot hidden-again
# A slow (sanitizer) build may miss a click that comes as the icon is embedded: ask again.
for try in 1 2 3; do
    xdotool mousemove --window "$icon" 10 10 click 3
    wait_until 3 other_window_shown "$icon" && break
done
other_window_shown "$icon" || fail "a right click on the icon does not open its menu"
[ "$try" -eq 1 ] || echo "note: the tray menu opened at click $try"
sleep 0.3
shot tray-menu
xdotool key x # Close and e&xit...
wait_until 15 ended || fail "Close and exit does not end the program"
reap_kestrin
[ "$code" -eq 0 ] || fail "the program ended with exit code $code"
[ -z "$(xdotool search --class '^kestrin$' 2>/dev/null)" ] || fail "a window of the program is left"
[ -z "$(xwininfo -tree -id "$tray" 2>/dev/null | grep -iw "$(printf '0x%x' "$icon")")" ] ||
    fail "the icon is left in the tray"
data_holds_text "$description" || fail "the data file lost the reminder at exit"
shot ended
echo "ok 4 - exit from the tray menu: program ended, no icon left, data file holds the list"
echo "PASS"
