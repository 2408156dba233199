#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program as a screen reader meets it, through the desktop's accessibility bus (AT-SPI)
# on a virtual X display of its own:
#   1. the main window: every control a user can reach has a name; the list and the buttons
#      are named as the window shows them, the hints read as descriptions
#   2. Add pressed through the bus opens the editor: its Until date and browse buttons are named
#   3. About pressed through the bus: both links read as links
# No window manager runs, so there is no tray and the main window shows once start-up is done.
#   accessibility.sh <kestrin-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool gdbus dbus-daemon
launcher=""
for l in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher \
    /usr/lib/at-spi2/at-spi-bus-launcher; do
    [ -x "$l" ] && launcher="$l" && break
done
[ -n "$launcher" ] || { echo "SKIP: at-spi-bus-launcher is not installed"; exit 77; }

name=a11y
budget=100 # seconds, well inside CTest's limit
e2e_setup
fail_details() {
    if [ -s "$work/tree" ]; then
        echo "--- the tree last read (role | name | description | states):"
        cat "$work/tree"
    fi
    kestrin_output
}

# --- the display and the buses -----------------------------------------------------------------
start_xvfb
echo "display $DISPLAY"
make_home
unset NO_AT_BRIDGE

# A session bus of its own (nothing on it offers a tray), and the accessibility bus beside it.
start_session_bus
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
launcher_pid=$!
a11y=""
read_address() {
    a11y="$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
        --method org.a11y.Bus.GetAddress 2>/dev/null </dev/null)" || return 1
    a11y="$(sed -E "s/^\('(.*)',\)$/\1/" <<<"$a11y")"
    [ -n "$a11y" ]
}
wait_until 10 read_address || fail "the accessibility bus did not start"
# The launcher's own bus daemon goes with it, but is ended by its id too.
for p in $(pgrep -P "$launcher_pid" 2>/dev/null || true); do
    pids+=("$p")
done

# --- reading the tree --------------------------------------------------------------------------
call() { gdbus call --address "$a11y" --dest "$1" --object-path "$2" --method "$3" "${@:4}" </dev/null; }
property() {
    call "$1" "$2" org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible "$3" |
        sed -E "s/^\(<['\"](.*)['\"]>,\)$/\1/"
}
children() {
    call "$1" "$2" org.a11y.atspi.Accessible.GetChildren | grep -oE "'[^']*', (objectpath )?'[^']*'" |
        awk -F"'" '{ print $2, $4 }' || true
}
# AT-SPI state bits: focusable 11, visible 30.
states() {
    local bits
    bits="$(call "$1" "$2" org.a11y.atspi.Accessible.GetState | sed -E 's/^\(\[(uint32 )?([0-9]+).*/\2/')"
    local out=""
    (((bits >> 11) & 1)) && out+=" focusable"
    (((bits >> 30) & 1)) && out+=" visible"
    echo "$out"
}

# One line per object: role | name | description | states | bus name | path.
walk() {
    local dest=$1 path=$2 role name description state kd kp
    role="$(call "$dest" "$path" org.a11y.atspi.Accessible.GetRoleName |
        sed -E "s/^\('(.*)',\)$/\1/")"
    name="$(property "$dest" "$path" Name)"
    description="$(property "$dest" "$path" Description)"
    state="$(states "$dest" "$path")"
    echo "$role | $name | $description |$state | $dest | $path"
    case "$state" in *visible*) ;; *) return 0 ;; esac
    # Rows and cells are named by what they show.
    case "$role" in list | "tree table" | tree | table) return 0 ;; esac
    while read -r kd kp; do
        [ -n "$kd" ] && walk "$kd" "$kp"
    done < <(children "$dest" "$path")
}

app=""
find_app() {
    local kd kp
    while read -r kd kp; do
        [ -n "$kd" ] || continue
        if [ "$(property "$kd" "$kp" Name)" = kestrin ]; then
            app="$kd $kp"
            return 0
        fi
    done < <(children org.a11y.atspi.Registry /org/a11y/atspi/accessible/root)
    return 1
}
read_tree() {
    walk $app >"$work/tree.new"
    mv "$work/tree.new" "$work/tree"
}

# The objects a user can land on or set off, shown and without a name.
unnamed() {
    awk -F' \\| ' '$4 ~ /visible/ && $2 == "" &&
        ($4 ~ /focusable/ || $1 ~ /^(push button|check box|radio button|combo box|list|tree|tree table|table|text|entry|spin button|link|menu item)$/)' \
        "$work/tree"
}
expect() { # role name [description]
    local role=$1 name=$2
    if [ $# -ge 3 ]; then
        awk -F' \\| ' -v r="$role" -v n="$name" -v d="$3" '$1 == r && $2 == n && $3 == d { f = 1 }
            END { exit !f }' "$work/tree" || fail "no $role named \"$name\", described \"$3\""
    else
        awk -F' \\| ' -v r="$role" -v n="$name" '$1 == r && $2 == n { f = 1 } END { exit !f }' \
            "$work/tree" || fail "no $role named \"$name\""
    fi
}
press() { # name of a push button in the last tree read
    local dest path
    read -r dest path < <(awk -F' \\| ' -v n="$1" '$1 == "push button" && $2 == n { print $5, $6; exit }' "$work/tree")
    [ -n "$dest" ] || fail "no button \"$1\" to press"
    call "$dest" "$path" org.a11y.atspi.Action.DoAction 0 >/dev/null || fail "pressing \"$1\" failed"
}
tree_has() { read_tree && grep -qF " | $1 | " "$work/tree"; }

# --- 1. the main window --------------------------------------------------------------------------
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$exe" >"$work/kestrin.log" 2>&1 &
pids+=($!)
wait_until 20 find_app || fail "the program did not appear on the accessibility bus"
wait_until 20 tree_has "Reminders" || fail "the main window's list did not appear"
shot main
[ -z "$(unnamed)" ] || fail "without a name in the main window: $(unnamed)"
expect "tree" "Reminders" "This is the list of your reminders"
expect "push button" "Add" "Adding new reminders into list"
expect "push button" "Remove" "Removing selected item from the list"
expect "push button" "Exit..." "Close and exit..."

# --- 2. the editor, opened through the bus -------------------------------------------------------
press "Add"
wait_until 20 tree_has "Choose a sound file" || fail "Add did not open the editor"
shot editor
[ -z "$(unnamed)" ] || fail "without a name in the editor: $(unnamed)"
expect "spin box" "Until date" "The last day the reminder falls due"
expect "push button" "Choose a file to open"
press "Cancel"
wait_until 20 eval '! tree_has "Choose a sound file"' || fail "Cancel did not close the editor"

# --- 3. the about box -----------------------------------------------------------------------------
press "About"
wait_until 20 tree_has "Open the web page" || fail "About did not open the about box"
shot about
[ -z "$(unnamed)" ] || fail "without a name in the about box: $(unnamed)"
expect "link" "Orvane Software" "Write an e-mail to kestrin@orvane.example"
expect "link" "https://orvane.example/" "Open the web page"
echo "PASS"
