#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program on a Wayland session: a headless weston of its own, with XWayland or without.
#   wayland.sh <kestrin-executable> <kestrin_e2e_data-executable> xwayland|native
# xwayland: weston runs XWayland; the program must choose it by itself (an X window, and no
#           Wayland window of its own); -platform wayland on the command line still wins.
# native:   no XWayland; the program runs as a Wayland client without a word.
# Without a tray the main window shows at start; Hide (pressed through the accessibility bus)
# minimises it and a second start brings it back; a reminder written beforehand pops up in its
# minute on a fake clock; a second start hands over and ends with 0; SIGTERM ends it with 0 and
# leaves the unchanged list's file as it was. Then with a tray (a StatusNotifierItem watcher on a
# bus of its own): the program starts hidden with its icon there, and a second start or a click on
# the icon shows the window;
# a popup that falls due then reaches the desktop's notification service (a stand-in on that bus).
# What is shown is read from the compositor's side: X windows through xdotool on XWayland's
# display, Wayland windows from weston's log of the protocol requests its clients make.
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there (the compositor's
# own screenshooter).
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
writer="$2"
mode="${3:-native}"
name="wayland-$mode"
budget=160 # seconds, well inside CTest's limit
start_limit=30 # a sanitizer build on a loaded machine, under faketime
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
case "$mode" in
xwayland) need_tools weston Xwayland xdotool faketime python3 ;;
native) need_tools weston faketime python3 ;;
*) echo "FAIL: unknown mode $mode"; exit 1 ;;
esac
e2e_setup

# The compositor's screenshooter writes into the folder it runs in, under a name of its own.
screenshot() {
    local target="$1" dir="$work/shot"
    rm -rf "$dir" && mkdir -p "$dir"
    (cd "$dir" && timeout 10 weston-screenshooter >/dev/null 2>&1) || return 0
    local png
    png="$(find "$dir" -name '*.png' | head -n 1)"
    [ -n "$png" ] && mv "$png" "$target"
}
# The compositor's picture, not the X display's: in place of the shared one.
shot() {
    [ -n "${KESTRIN_E2E_SHOTS:-}" ] || return 0
    step=$((step + 1))
    mkdir -p "$KESTRIN_E2E_SHOTS"
    screenshot "$KESTRIN_E2E_SHOTS/$name-$(printf %02d $step)-$1.png"
}
fail_details() {
    local log
    for log in "$work"/kestrin.log "$work"/second.log; do
        [ -s "$log" ] && { echo "--- $(basename "$log"):"; cat "$log"; }
    done
    if [ -s "$work/weston.log" ]; then
        echo "--- weston's log, without the protocol:"
        grep -v '\]\[proto\] ' "$work/weston.log" | tail -n 40
    fi
    if [ -n "${WAYLAND_DISPLAY:-}" ]; then
        screenshot "$PWD/e2e-$name-compositor.png"
        [ -f "$PWD/e2e-$name-compositor.png" ] &&
            echo "compositor's screen at failure: $PWD/e2e-$name-compositor.png"
    fi
}

# --- a home of its own, a private runtime folder ---------------------------------------------
make_home
unset DISPLAY
data="$XDG_DATA_HOME/kestrin/kestrin.dat"
# A session bus with nothing on it that offers a tray, and the accessibility bus beside it.
need_tools dbus-daemon gdbus
need_a11y_launcher
start_session_bus
start_a11y_bus
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# --- the compositor ---------------------------------------------------------------------------
# Headless, drawn in memory (pixman) so that the screenshooter has a picture; --debug lets a
# client other than weston's own take it. The proto scope logs every request of every client.
socket=wayland-kestrin
# shellcheck disable=SC2054 # the commas are weston's
weston_args=(--backend=headless-backend.so --socket="$socket" --use-pixman --width=1024
    --height=768 --idle-time=0 --no-config --debug --logger-scopes=log,proto
    --log="$work/weston.log")
[ "$mode" = xwayland ] && weston_args+=(--xwayland)
weston "${weston_args[@]}" >"$work/weston.out" 2>&1 &
pids+=($!)
weston_pid=$!
wait_until 20 test -S "$XDG_RUNTIME_DIR/$socket" ||
    { cat "$work/weston.out"; fail "weston did not start"; }
export WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland
if [ "$mode" = xwayland ]; then
    # XWayland starts on the first X client; weston names its display as soon as it listens.
    xdisplay() { grep -o 'xserver listening on display :[0-9]*' "$work/weston.log" | grep -o ':[0-9]*$'; }
    wait_until 20 xdisplay >/dev/null || fail "weston names no XWayland display"
    DISPLAY="$(xdisplay)"
    export DISPLAY
fi
echo "weston $(weston --version | awk '{ print $2 }'), socket $WAYLAND_DISPLAY${DISPLAY:+, XWayland $DISPLAY}"

# The Wayland windows (xdg toplevels) that are on the screen now with exactly this title: a
# toplevel whose surface, once configured, was committed with a buffer, and not since without
# one or destroyed. One line each. Only the log after line $log_mark counts: a client that is
# gone leaves its last state behind.
cat >"$work/toplevels.py" <<'EOF'
import re, sys
title_wanted = sys.argv[2]
line_re = re.compile(r'\]\[proto\] client (\S+) rq (\w+)@(\d+)\.(\w+)\((.*)\)$')
mark = int(sys.argv[3])
xdg_surfaces, toplevels, pending = {}, {}, {}
for number, line in enumerate(open(sys.argv[1], errors='replace'), 1):
    if number <= mark:
        continue
    m = line_re.search(line.rstrip('\n'))
    if not m:
        continue
    client, iface, oid, request, args = m.groups()
    key = (client, oid)
    if iface == 'xdg_wm_base' and request == 'get_xdg_surface':
        ids = re.findall(r'@(\d+)', args)
        xdg_surfaces[(client, ids[0])] = ids[1]
    elif iface == 'xdg_surface' and request == 'get_toplevel':
        top = re.search(r'@(\d+)', args).group(1)
        toplevels[(client, top)] = {'xdg': oid, 'surface': xdg_surfaces.get(key),
                                    'title': None, 'acked': False, 'mapped': False}
    elif iface == 'xdg_toplevel' and request == 'set_title' and key in toplevels:
        toplevels[key]['title'] = args[1:-1]
    elif iface == 'xdg_toplevel' and request == 'destroy':
        toplevels.pop(key, None)
    elif iface == 'xdg_surface' and request == 'ack_configure':
        for (c, _), t in toplevels.items():
            if c == client and t['xdg'] == oid:
                t['acked'] = True
    elif iface == 'wl_surface' and request == 'attach':
        pending[key] = not args.startswith('nil')
    elif iface == 'wl_surface' and request == 'commit' and key in pending:
        for (c, _), t in toplevels.items():
            if c == client and t['surface'] == oid and t['acked']:
                t['mapped'] = pending[key]
        del pending[key]
for (client, top), t in toplevels.items():
    if t['mapped'] and t['title'] == title_wanted:
        print(client, top)
EOF
log_mark=0
wayland_windows() { python3 "$work/toplevels.py" "$work/weston.log" "$1" "$log_mark"; }
mark_log() { log_mark="$(wc -l <"$work/weston.log")"; }
wayland_shown() { [ -n "$(wayland_windows "$1")" ]; }

# X windows on XWayland's display: mapped, with exactly this title.
x_windows() {
    local re
    re="^$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g')\$"
    xdotool search --onlyvisible --name "$re" 2>/dev/null || true
}
x_shown() { [ -n "$(x_windows "$1")" ]; }
# However it runs in this mode, the window with this title is on the screen.
shown() {
    if [ "$mode" = xwayland ]; then x_shown "$1"; else wayland_shown "$1"; fi
}
shown_count() {
    if [ "$mode" = xwayland ]; then x_windows "$1"; else wayland_windows "$1"; fi | wc -l
}

# --- the reminder -----------------------------------------------------------------------------
# The fake clock starts 20 seconds before the reminder's minute and runs on at the real rate.
day="2026-12-22"
minute="10:30"
fake_start="$day 10:29:40"
description="Wayland tea"
"$writer" once "$XDG_DATA_HOME/kestrin" "$day" "$minute" "$description" "" ||
    fail "the reminder could not be written"

# --- the program ------------------------------------------------------------------------------
fake_start_s="$(date -u -d "$fake_start" +%s)"
# On the fake clock from $fake_start, running on at the real rate; arguments go to the program.
start_faked() {
    launch_s="$(date +%s.%N)"
    kestrin_args=("$@")
    start_kestrin faketime -f "@$fake_start"
    kestrin_args=()
}
# SIGTERM: the program must end at once with 0.
terminate_kestrin() {
    sigterm_kestrin 5 "the program is still running 5 s after SIGTERM"
    [ "$code" -eq 0 ] || fail "the program ended with exit code $code on SIGTERM"
}
start_faked
fake_now() { echo "$(date +%s.%N) $launch_s $fake_start_s" | awk '{ printf "%d", $3 + $1 - $2 }'; }

main_title="Kestrin! v1.0"
wait_until 30 shown "$main_title" || fail "the main window is not shown at start (no tray here)"
if [ "$mode" = xwayland ]; then
    ! wayland_shown "$main_title" || fail "the program opened a Wayland window beside XWayland"
    echo "ok 1 - through XWayland: the main window is an X window, and no Wayland window"
else
    echo "ok 1 - natively: the main window is an xdg toplevel \"$main_title\" on the screen"
fi
[ -z "$(grep -v -e '^$' "$work/kestrin.log" || true)" ] ||
    fail "the program says something at start: $(cat "$work/kestrin.log")"
shot shown-at-start

# --- Hide without a tray, and the way back --------------------------------------------------
# Hide, pressed as a screen reader presses it (there is no other way to click on a headless
# compositor). Natively the window stays, since a compositor may have no list of windows to bring
# a minimised one back from, and the status bar says why; a second start shows it, also natively,
# where the compositor alone restores and raises windows: the program maps it afresh.
wait_until 20 find_app || fail "the program did not appear on the accessibility bus"
wait_until 20 tree_has "Hide" || fail "the main window's buttons are not on the accessibility bus"
# (Weston's window manager for X windows leaves a window that asks to be iconified as it is:
# through XWayland only the way back is checked.)
minimised() {
    grep -q "rq xdg_toplevel@[0-9]*\.set_minimized()" <(tail -n +"$((log_mark + 1))" "$work/weston.log")
}
mark_log
press "Hide"
if [ "$mode" = native ]; then
    wait_until 10 tree_has "There is no tray here to hide Kestrin in: its window stays open." ||
        fail "Hide without a tray does not say why the window stays"
    ! minimised || fail "Hide minimises the window where nothing may bring it back"
    (log_mark=0 && shown "$main_title") || fail "Hide without a tray took the window away"
fi
shot hidden
mark_log
second_start
[ "$code" -eq 0 ] || fail "a second start ended with exit code $code: $(cat "$work/second.log")"
wait_until 10 shown "$main_title" || fail "a second start does not bring back the window"
shot back-after-second-start
echo "ok 1b - Hide without a tray leaves the window reachable, and a second start shows it"

# --- the popup in its minute ------------------------------------------------------------------
target_s="$(date -u -d "$day $minute" +%s)"
popup_title="Alarm: $description"
wait_until 60 shown "$popup_title" || fail "no popup \"$popup_title\" at $minute"
seen_s="$(fake_now)"
[ "$seen_s" -ge "$target_s" ] && [ "$seen_s" -lt $((target_s + 60)) ] ||
    fail "the popup came at $(date -u -d "@$seen_s" +%T), not in the minute of $minute"
sleep 0.5
shot popup
echo "ok 2 - popup \"$popup_title\" at $(date -u -d "@$seen_s" +%T) (fake)"

# --- a second start hands over ---------------------------------------------------------------
second_start
[ "$code" -eq 0 ] || fail "a second start ended with exit code $code: $(cat "$work/second.log")"
running || fail "the running program ended when a second one started"
wait_until 5 shown "$main_title" || fail "the main window is gone after a second start"
[ "$(shown_count "$main_title")" -eq 1 ] || fail "more than one main window after a second start"
shot second-start
echo "ok 3 - a second start ends with 0; one main window, still shown"

# --- SIGTERM ends it, and nothing is lost ----------------------------------------------------
# Saves replace the file, so a save since now shows as a file of another inode: the list has not
# changed since start-up, so the close steps have nothing to write.
inode_before="$(stat -c %i "$data")"
terminate_kestrin
[ "$(stat -c %i "$data")" = "$inode_before" ] ||
    fail "SIGTERM rewrote a data file whose list had not changed"
data_holds_text "$description" || fail "the data file lost the reminder at SIGTERM"
echo "ok 4 - SIGTERM ends the program with exit code 0; the unchanged list is not written again"

# --- the user's choice wins -----------------------------------------------------------------
if [ "$mode" = xwayland ]; then
    mark_log
    start_faked -platform wayland
    wait_until 30 wayland_shown "$main_title" ||
        fail "-platform wayland does not give a Wayland window"
    [ -z "$(x_windows "$main_title")" ] || fail "-platform wayland still opened an X window"
    shot platform-wayland
    terminate_kestrin
    echo "ok 5 - -platform wayland on the command line runs it natively beside XWayland"
fi
# --- a desktop that lists its windows -----------------------------------------------------------
# Where the desktop says that it has a list of windows (GNOME without a tray extension, say),
# Hide without a tray minimises the window natively too.
if [ "$mode" = native ]; then
    mark_log
    XDG_CURRENT_DESKTOP=GNOME start_faked
    wait_until 30 wayland_shown "$main_title" || fail "the main window is not shown at a new start"
    app=""
    wait_until 20 find_app || fail "the new start did not appear on the accessibility bus"
    wait_until 20 tree_has "Hide" || fail "the new start's buttons are not on the accessibility bus"
    press "Hide"
    wait_until 10 minimised || fail "Hide does not minimise the window where the desktop lists them"
    terminate_kestrin
    echo "ok 5 - where the desktop lists its windows, Hide without a tray minimises the window"
fi
# --- a tray over D-Bus ------------------------------------------------------------------------
# Wayland desktops with a tray host StatusNotifierItems. A watcher of its own on a bus of its own
# stands in for the desktop's: the program starts hidden with its icon there, and activating the
# icon (a left click) shows the window and takes the icon away.
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON
gi_python=""
for py in python3 /usr/bin/python3; do
    if "$py" -c 'from gi.repository import Gio' 2>/dev/null; then
        gi_python="$py"
        break
    fi
done
[ -n "$gi_python" ] || { echo "SKIP: python3-gi is not installed"; exit 77; }
dbus-daemon --session --nofork --address="unix:path=$work/bus" >"$work/dbus.log" 2>&1 &
pids+=($!)
wait_until 10 test -S "$work/bus" || fail "the session bus did not start"
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/bus"
cat >"$work/watcher.py" <<'EOF'
import sys
from gi.repository import Gio, GLib
XML = """<node><interface name="org.kde.StatusNotifierWatcher">
<method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
<method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
<property name="RegisteredStatusNotifierItems" type="as" access="read"/>
<property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
<property name="ProtocolVersion" type="i" access="read"/>
<signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>"""
items = []
def log(line):
    with open(sys.argv[1], 'a') as f:
        f.write(line + '\n')
def call(conn, sender, path, iface, name, params, invocation):
    if name == 'RegisterStatusNotifierItem':
        service = params.unpack()[0]
        items.append(sender if service.startswith('/') else service)
        log('item ' + items[-1])
        conn.emit_signal(None, path, iface, 'StatusNotifierItemRegistered',
                         GLib.Variant('(s)', (items[-1],)))
    invocation.return_value(None)
def get(conn, sender, path, iface, name):
    if name == 'RegisteredStatusNotifierItems':
        return GLib.Variant('as', items)
    if name == 'IsStatusNotifierHostRegistered':
        return GLib.Variant('b', True)
    return GLib.Variant('i', 0)
def owner_changed(conn, sender, path, iface, signal, params):
    name, old, new = params.unpack()
    if name in items and not new:
        items.remove(name)
        log('gone ' + name)
def acquired(conn, name):
    conn.register_object('/StatusNotifierWatcher',
                         Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, get, None)
    conn.signal_subscribe('org.freedesktop.DBus', 'org.freedesktop.DBus', 'NameOwnerChanged',
                          '/org/freedesktop/DBus', None, 0, owner_changed)
# The desktop's notification service too: it records what it is told.
NOTES = """<node><interface name="org.freedesktop.Notifications">
<method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/>
<arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
<arg type="as" direction="in"/><arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
<arg type="u" direction="out"/></method>
<method name="CloseNotification"><arg type="u" direction="in"/></method>
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
</interface></node>"""
notes = [0]
def note_call(conn, sender, path, iface, name, params, invocation):
    if name == 'Notify':
        notes[0] += 1
        args = params.unpack()
        log('notify %d %s' % (notes[0], args[3]))
        invocation.return_value(GLib.Variant('(u)', (notes[0],)))
    elif name == 'CloseNotification':
        log('close %d' % params.unpack()[0])
        invocation.return_value(None)
    else:
        invocation.return_value(GLib.Variant('(as)', (['actions', 'body'],)))
def notes_acquired(conn, name):
    conn.register_object('/org/freedesktop/Notifications',
                         Gio.DBusNodeInfo.new_for_xml(NOTES).interfaces[0], note_call, None, None)
Gio.bus_own_name(Gio.BusType.SESSION, 'org.freedesktop.Notifications', 0, notes_acquired,
                 None, lambda conn, name: sys.exit(1))
Gio.bus_own_name(Gio.BusType.SESSION, 'org.kde.StatusNotifierWatcher', 0, acquired,
                 lambda conn, name: log('ready'), lambda conn, name: sys.exit(1))
GLib.MainLoop().run()
EOF
"$gi_python" "$work/watcher.py" "$work/watcher.log" >"$work/watcher.out" 2>&1 &
pids+=($!)
watcher_says() { [ -f "$work/watcher.log" ] && grep -q "^$1" "$work/watcher.log"; }
wait_until 10 watcher_says ready || fail "the tray watcher did not start: $(cat "$work/watcher.out")"

# Half an hour before the reminder: nothing falls due, nothing is past.
fake_start="$day 10:00:00"
# Starts the program and waits for its icon, which is left in $item.
start_in_tray() {
    local items
    items="$(grep -c '^item ' "$work/watcher.log" || true)"
    mark_log
    start_faked
    new_item() { [ "$(grep -c '^item ' "$work/watcher.log" || true)" -gt "$items" ]; }
    wait_until 30 new_item || fail "no icon in the tray after start"
    item="$(awk '$1 == "item" { name = $2 } END { print name }' "$work/watcher.log")"
    sleep 1
    ! shown "$main_title" || fail "the main window is shown at start although there is a tray"
}
shown_from_tray() {
    wait_until 10 shown "$main_title" || fail "$1 does not show the main window"
    wait_until 10 watcher_says "gone $item" ||
        fail "the icon stays in the tray while the window shows"
}

start_in_tray
shot tray-hidden
second_start
[ "$code" -eq 0 ] || fail "a second start ended with exit code $code: $(cat "$work/second.log")"
shown_from_tray "a second start"
shot tray-second-start
terminate_kestrin

start_in_tray
gdbus call --session --dest "$item" --object-path /StatusNotifierItem \
    --method org.kde.StatusNotifierItem.Activate 0 0 >/dev/null ||
    fail "the icon $item does not take a click"
shown_from_tray "a click on the icon"
shot tray-click
terminate_kestrin
echo "ok 6 - with a tray: starts hidden with its icon there; a second start and a click on it show the window"

# --- the desktop's notification -----------------------------------------------------------------
# Where the popup cannot come to the front, the notification still tells of it.
fake_start="$day 10:29:35"
start_in_tray
wait_until 60 shown "$popup_title" || fail "no popup \"$popup_title\" with a tray"
wait_until 10 watcher_says "notify [0-9]* $popup_title\$" ||
    fail "the notification service was not told of the popup: $(cat "$work/watcher.log")"
terminate_kestrin
echo "ok 7 - the popup's notification reaches the notification service"

running_weston() { kill -0 "$weston_pid" 2>/dev/null; }
running_weston || fail "weston ended during the run: $(cat "$work/weston.out")"
echo "PASS"
