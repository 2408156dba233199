#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program as a screen reader meets it, through the desktop's accessibility bus (AT-SPI)
# on a virtual X display of its own:
#   1. the main window: every control a user can reach has a name; the list and the buttons
#      are named as the window shows them, the hints read as descriptions
#   2. Add pressed through the bus opens the editor: its Until date and browse buttons are named
#   3. About pressed through the bus: both links read as links
#   4. on the smallest screen (800x600), the start-up question about an obsolete reminder with
#      the longest description allowed reads the description whole, and the box fits the screen
# No window manager runs, so there is no tray and the main window shows once start-up is done.
#   accessibility.sh <kestrin-executable> <kestrin_e2e_data-executable>
# Environment: KESTRIN_E2E_SHOTS=<dir> keeps a screenshot of every step there.
set -euo pipefail

exe="$1"
writer="$2"
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
[ -x "$writer" ] || { echo "FAIL: $writer is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need_tools Xvfb xdotool gdbus dbus-daemon
need_a11y_launcher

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
start_xvfb 800x600x24
echo "display $DISPLAY"
make_home

# A session bus of its own (nothing on it offers a tray), and the accessibility bus beside it.
start_session_bus
start_a11y_bus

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

# --- 1. the main window --------------------------------------------------------------------------
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$exe" >"$work/kestrin.log" 2>&1 &
pids+=($!)
first=$!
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

# --- 4. the longest description in a start-up question -------------------------------------------
kill -TERM "$first"
wait_until 10 eval '! kill -0 "$first" 2>/dev/null' || fail "the program did not end on SIGTERM"
reap "$first"
# 64 characters without a space to wrap at, of the widest letter: a Once reminder long past.
long="$(printf 'W%.0s' $(seq 1 64))"
"$writer" once "$XDG_DATA_HOME/kestrin" 2001-03-01 09:00 "$long" "" ||
    fail "the reminder could not be written"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$exe" >"$work/kestrin.log" 2>&1 &
pids+=($!)
app=""
wait_until 20 find_app || fail "the program did not appear on the accessibility bus again"
wait_until 20 tree_has "Yes" || fail "no question about the obsolete reminder at start"
shot obsolete-question
grep -qF "Alarm \"$long\" is obsolete and out of date. Delete?" "$work/tree" ||
    fail "the question does not show the description whole: $(grep -F 'obsolete' "$work/tree")"
box="$(window_titled "Confirm")"
[ -n "$box" ] || fail "no box titled Confirm"
eval "$(xdotool getwindowgeometry --shell "$box")"
[ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 800 ] && [ $((Y + HEIGHT)) -le 600 ] ||
    fail "the box (${WIDTH}x$HEIGHT at $X,$Y) runs off the 800x600 screen"
press "No"
echo "ok - the longest description reads whole in a start-up question that fits 800x600"
echo "PASS"
