#!/usr/bin/env bash
# Drives the real program on its own virtual X display, the way a person does.
#   e2e.sh <kestrin-executable> tray     icewm supplies a tray: start hidden in the tray, a second
#                                        start, restore, add a reminder, see its popup and the
#                                        remind-again popup, exit from the tray menu
#   e2e.sh <kestrin-executable> notray   no window manager, so no tray: the window shows at once;
#                                        Options writes the autostart entry; Exit
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
mode="${2:-tray}"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }

needed=(Xvfb xdotool xwininfo python3)
[ "$mode" = tray ] && needed+=(icewm faketime)
for tool in "${needed[@]}"; do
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
        # A process that ignores the polite request gets one second before it is killed.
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
# Called once a process has ended and been waited for: its id may then go to another process.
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
trap 'exit 143' TERM INT HUP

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
    # A picture of the screen at the moment of failure says more than any message.
    if command -v import >/dev/null && [ -n "${DISPLAY:-}" ]; then
        import -window root "$PWD/e2e-$mode-failure.png" 2>/dev/null &&
            echo "screen at failure: $PWD/e2e-$mode-failure.png"
    fi
    exit 1
}

# Repeats a command until it succeeds or the seconds run out. However the waits add up, the run
# ends by itself (and cleans up) well before CTest's limit.
budget=270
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

# The mapped window with exactly this title; empty when there is none.
window_titled() {
    local title="$1" re
    re="^$(printf '%s' "$title" | sed 's/[][\.*^$?+(){}|]/\\&/g')\$"
    xdotool search --onlyvisible --name "$re" 2>/dev/null | head -n 1 || true
}
titled_present() { [ -n "$(window_titled "$1")" ]; }
titled_absent() { [ -z "$(window_titled "$1")" ]; }

# Makes a window the one that takes the keyboard, and waits until the program knows it has it.
focus() {
    local w="$1"
    if [ "$mode" = tray ]; then
        timeout 5 xdotool windowactivate --sync "$w" 2>/dev/null || true
        wait_until 5 is_active "$w" || fail "window $w does not take the focus"
    else
        timeout 5 xdotool windowfocus --sync "$w" 2>/dev/null || true
    fi
    sleep 0.4
}
is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]; }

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
# Xvfb picks a free display number itself and reports it, so parallel runs never collide.
mkfifo "$work/displayfd"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/displayfd" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
read -r -t 20 display <"$work/displayfd" || true
[ -n "$display" ] || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$display"
echo "display $DISPLAY"

# A home of its own: no user file is read or written, and the program's bus is none at all
# (a desktop bus would hand the icon to a tray elsewhere, and autolaunch would start a daemon).
home="$work/home"
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" NO_AT_BRIDGE=1 \
    LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
unset XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME \
    SESSION_MANAGER DESKTOP_SESSION
data="$XDG_DATA_HOME/kestrin/kestrin.dat"
settings="$XDG_CONFIG_HOME/kestrin/registry.reg"

tray=""
if [ "$mode" = tray ]; then
    icewm >"$work/icewm.log" 2>&1 &
    pids+=($!)
    tray_window() { tray="$(xdotool search --name '^SystemTray$' 2>/dev/null | head -n 1 || true)"; }
    have_tray() { tray_window && [ -n "$tray" ]; }
    wait_until 20 have_tray || fail "icewm shows no system tray"
    sleep 1 # the taskbar claims the tray selection once it is mapped
fi

# --- the program ------------------------------------------------------------------------------
kestrin_pid=""
start_kestrin() {
    # The inner shell reports its own id and becomes the program, so the program's id is known
    # even under faketime, which runs it as a child.
    "$@" bash -c 'echo $$ >"$0"; exec "$1"' "$work/kestrin.pid" "$exe" >"$work/kestrin.log" 2>&1 &
    pids+=($!)
    wrapper_pid=$!
    wait_until 10 test -s "$work/kestrin.pid" || fail "the program did not start"
    kestrin_pid="$(cat "$work/kestrin.pid")"
    [ "$kestrin_pid" = "$wrapper_pid" ] || pids+=("$kestrin_pid")
}
running() { kill -0 "$kestrin_pid" 2>/dev/null; }
ended() { ! running; }

# The program's icon: a mapped window of its class that the tray has taken in.
icon_window() {
    local w inside
    inside="$(xwininfo -tree -id "$tray" 2>/dev/null || true)"
    for w in $(xdotool search --onlyvisible --class '^kestrin$' 2>/dev/null); do
        if grep -qiw "$(printf '0x%x' "$w")" <<<"$inside"; then
            echo "$w"
            return 0
        fi
    done
    return 0
}
icon_present() { [ -n "$(icon_window)" ]; }
icon_absent() { [ -z "$(icon_window)" ]; }

data_holds() { [ -f "$data" ] && grep -aqF -- "$1" "$data"; }
# The file keeps each text behind its length in one byte: this finds the whole text, not a part.
data_holds_text() {
    [ -f "$data" ] && python3 -c 'import sys
text = sys.argv[2].encode("cp1252")
sys.exit(0 if bytes([len(text)]) + text in open(sys.argv[1], "rb").read() else 1)' "$data" "$1"
}

if [ "$mode" = notray ]; then
    start_kestrin
    wait_until 30 titled_present "Kestrin! v1.0" ||
        fail "without a tray the main window is not shown at start"
    shot shown-at-start
    [ -s "$data" ] || fail "no data file at $data"
    [ -s "$settings" ] || fail "no settings file at $settings"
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
    forget "$kestrin_pid"
    reap "$wrapper_pid"
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code"
    echo "PASS: without a tray the main window shows at once, and Exit ends the program"
    exit 0
fi

# --- 1. start: hidden in the tray --------------------------------------------------------------
# The fake clock starts 40 seconds before a minute; it runs on at the real rate from there.
fake_start="2026-12-22 10:29:20"
fake_start_s="$(date -u -d "$fake_start" +%s)"
# faketime preloads its library ahead of everything; a sanitizer build would refuse to start.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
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
"$exe" >"$work/second.log" 2>&1 &
second=$!
pids+=("$second")
second_ended() { ! kill -0 "$second" 2>/dev/null; }
wait_until 20 second_ended || fail "a second start keeps running beside the first"
reap "$second"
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
# Open the drop-down, close it again, and take its first choice, 1 minute, from the keyboard.
xdotool mousemove --window "$popup" 260 209 click 1
sleep 0.5
xdotool key Escape
sleep 0.3
xdotool key Home
sleep 0.3
shot popup-one-minute
xdotool mousemove --window "$popup" 61 208 click 1 # Close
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
xdotool mousemove --window "$popup" 61 208 click 1 # Close, without a choice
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
forget "$kestrin_pid"
reap "$wrapper_pid"
[ "$code" -eq 0 ] || fail "the program ended with exit code $code"
[ -z "$(xdotool search --class '^kestrin$' 2>/dev/null)" ] || fail "a window of the program is left"
[ -z "$(xwininfo -tree -id "$tray" 2>/dev/null | grep -iw "$(printf '0x%x' "$icon")")" ] ||
    fail "the icon is left in the tray"
data_holds_text "$description" || fail "the data file lost the reminder at exit"
shot ended
echo "ok 4 - exit from the tray menu: program ended, no icon left, data file holds the list"
echo "PASS"
