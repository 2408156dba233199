#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every window fits a small screen at scale factor 2: the real program on a 1280x800 virtual X
# display with icewm (a tray, a taskbar that takes part of the screen), QT_SCALE_FACTOR=2 and a
# fake clock that reaches a reminder's minute seconds after the start.
#   screenfit.sh <kestrin-executable> <kestrin_e2e_data-executable>
# The popup, the main window, the editor (Insert), Options and About each lie inside the work
# area, frame and all (xwininfo, _NET_FRAME_EXTENTS); the main window has its designed size
# twice over, the editor is shorter than that and scrolls.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of each window there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
writer="$2"
mode=screenfit
scale=2
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool xwininfo xprop icewm faketime

name="$mode"
budget=100 # seconds, well inside CTest's limit
e2e_setup

# The window's client size ("W H") and its frame ("left top right bottom", the edges'
# coordinates) as the window manager has it.
client_size() {
    xwininfo -id "$1" | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 } END { print w, h }'
}
frame_of() {
    local x y w h extents
    read -r x y w h < <(xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 }
        /Absolute upper-left Y:/ { y = $4 } /^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 }
        END { print x, y, w, h }')
    extents="$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)"
    [ -n "$extents" ] || extents="0 0 0 0"
    read -r l r t b <<<"$extents"
    echo "$((x - l)) $((y - t)) $((x + w + r)) $((y + h + b))"
}
# The part of the screen that windows may take: _NET_WORKAREA, or the whole screen.
work_area() {
    local area
    area="$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *//p' | tr -d , | cut -d' ' -f1-4)"
    if [ -z "$area" ]; then
        area="0 0 $(xwininfo -root | awk '/^ *Width:/ { w = $2 } /^ *Height:/ { h = $2 }
            END { print w, h }')"
    fi
    read -r ax ay aw ah <<<"$area"
    echo "$ax $ay $((ax + aw)) $((ay + ah))"
}
# Fails unless the window titled so lies inside the work area, its frame too. The window
# manager may take a moment to frame and place it.
inside_work_area() {
    local w left top right bottom ax ay ar ab
    w="$(window_titled "$1")"
    [ -n "$w" ] || return 1
    read -r left top right bottom < <(frame_of "$w")
    read -r ax ay ar ab < <(work_area)
    placed="frame $left,$top to $right,$bottom in work area $ax,$ay to $ar,$ab"
    [ "$left" -ge "$ax" ] && [ "$top" -ge "$ay" ] && [ "$right" -le "$ar" ] && [ "$bottom" -le "$ab" ]
}
check_fits() {
    placed=""
    wait_until 5 inside_work_area "$1" || fail "\"$1\" runs off the screen: $placed"
    echo "  \"$1\": $(client_size "$(window_titled "$1")" | tr ' ' x), $placed"
}

# --- the display, a home of its own, the tray --------------------------------------------------
start_xvfb 1280x800x24
echo "display $DISPLAY"
make_home
unset QT_SCREEN_SCALE_FACTORS QT_ENABLE_HIGHDPI_SCALING QT_AUTO_SCREEN_SCALE_FACTOR QT_FONT_DPI \
    QT_USE_PHYSICAL_DPI
start_icewm
sleep 1

# --- a reminder due seconds after the start ----------------------------------------------------
day="2026-12-22"
minute="10:30"
fake_start="$day 10:29:35"
"$writer" once "$XDG_DATA_HOME/kestrin" "$day" "$minute" "Fit check" "" ||
    fail "the reminder could not be written"

export QT_SCALE_FACTOR="$scale"
start_kestrin faketime -f "@$fake_start"
echo "ok 1 - started at scale $scale on 1280x800, at $fake_start (fake), a reminder due at $minute"

# --- the popup -----------------------------------------------------------------------------------
wait_until 60 titled_present "Alarm: Fit check" || fail "no popup for the reminder"
check_fits "Alarm: Fit check"
shot popup
popup="$(window_titled "Alarm: Fit check")"
sleep 1.6 # the popup ignores keys and clicks for its first second and a half
focus "$popup"
xdotool key Return # Close is the default button
wait_until 10 titled_absent "Alarm: Fit check" || fail "Enter does not close the popup"
echo "ok 2 - the popup fits"

# --- the main window, shown by a second start ----------------------------------------------------
second_start
wait_until 10 titled_present "Kestrin! v1.0" || fail "a second start does not show the window"
check_fits "Kestrin! v1.0"
main="$(window_titled "Kestrin! v1.0")"
read -r main_w _ < <(client_size "$main")
[ "$main_w" -eq $((571 * scale)) ] ||
    fail "the main window fits as designed but is $main_w pixels wide, not $((571 * scale))"
shot main
echo "ok 3 - the main window fits, at its designed size"

# --- the editor ----------------------------------------------------------------------------------
focus "$main"
xdotool key Insert
wait_until 10 titled_present "Reminder Settings" || fail "Insert does not open the editor"
check_fits "Reminder Settings"
editor="$(window_titled "Reminder Settings")"
read -r _ editor_h < <(client_size "$editor")
[ "$editor_h" -lt $((443 * scale)) ] ||
    fail "the editor is $editor_h pixels high, as designed, on a screen it cannot fit"
shot editor
focus "$editor"
xdotool key alt+c # Cancel
wait_until 10 titled_absent "Reminder Settings" || fail "Alt+C does not cancel the editor"
echo "ok 4 - the editor fits, shorter than designed"

# --- Options, from the Reminders menu ------------------------------------------------------------
focus "$main"
opened=""
for _ in 1 2; do
    xdotool mousemove --window "$main" $((30 * scale)) $((10 * scale)) click 1
    sleep 0.6
    xdotool key o
    if wait_until 5 titled_present "Options"; then
        opened=yes
        break
    fi
    xdotool key Escape
done
[ -n "$opened" ] || fail "Reminders > Options does not open Options"
check_fits "Options"
shot options
options="$(window_titled "Options")"
focus "$options"
xdotool key alt+c # Cancel
wait_until 10 titled_absent "Options" || fail "Alt+C does not cancel Options"
echo "ok 5 - Options fits"

# --- About, Shift+F1 -----------------------------------------------------------------------------
focus "$main"
xdotool key shift+F1
wait_until 10 titled_present "About" || fail "Shift+F1 does not open About"
check_fits "About"
shot about
about="$(window_titled "About")"
focus "$about"
xdotool key Escape
wait_until 10 titled_absent "About" || fail "Esc does not close About"
echo "ok 6 - About fits"

sigterm_kestrin 5 "the program is still running 5 s after SIGTERM"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code on SIGTERM"
echo "PASS"
