#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sync password in a real Secret Service: Radicale on loopback asks for a password; Kestrin,
# on a session bus of its own with gnome-keyring-daemon (unlocked with a password on standard
# input), asks the user for it once, syncs, and keeps it in the keyring: secret-tool finds it
# there, registry.reg does not hold it, and a command run's sync without the program takes it
# from the keyring without asking.
#   sync-keyring.sh <kestrin-executable>
# Everything it starts is ended by its process id on the way out; each wait has its own limit.
set -euo pipefail

exe="$1"
server=radicale
[ -x "$exe" ] || { echo "FAIL: $exe is not an executable"; exit 1; }
# shellcheck source=lib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# shellcheck source=synclib.sh source-path=SCRIPTDIR
source "$(dirname "${BASH_SOURCE[0]}")/synclib.sh"
sync_tools
need_tools xdotool icewm gnome-keyring-daemon secret-tool gdbus

name=sync-keyring
budget=90
poll=0.1
e2e_setup
dav_password="pw-$RANDOM-$RANDOM-kept"
start_dav_server
sync_display
start_icewm

make_machine a
# The keyring on a's bus, in a's home, unlocked as a log-in unlocks it.
(
    export HOME="$work/a" XDG_DATA_HOME="$work/a/.local/share" XDG_RUNTIME_DIR="$work/run-a" \
        DBUS_SESSION_BUS_ADDRESS="${bus[a]}"
    mkdir -p "$XDG_DATA_HOME"
    exec gnome-keyring-daemon --foreground --unlock --components=secrets <<<"login-password"
) >"$work/keyring.log" 2>&1 &
pids+=($!)
# Only once it owns the service's name: a call before that would have the bus start a keyring of
# its own from the system's service file, locked, and this one would give way to it.
keyring_owns() {
    on a gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
        grep -q true
}
wait_until 20 keyring_owns || fail "the keyring did not take the secret service's name"
keyring_answers() { on a secret-tool search --all nothing here >/dev/null 2>&1; [ $? -le 1 ]; }
wait_until 20 keyring_answers || fail "the keyring does not answer"

start_machine a
# The start's sync meets the server's question: Kestrin asks once.
asked() { xdotool search --all --onlyvisible --pid "${kpid[a]}" --name '^Sync$' 2>/dev/null | head -n 1; }
has_asked() { [ -n "$(asked)" ]; }
wait_until 30 has_asked || fail "Kestrin did not ask for the password"
focus "$(asked)"
xdotool type --delay 20 "$dav_password"
xdotool key Return
not_asking() { [ -z "$(asked)" ]; }
wait_until 10 not_asking || fail "the password question stays"
must a --add Tea --at 16:00
must a --sync
[ "$(dav list | wc -l)" = 1 ] || fail "the server does not hold the reminder"

# The keyring is written in the background once the password has worked: looked at until then.
keyring_text() {
    on a secret-tool search --all service Kestrin 2>&1 || true
    on a secret-tool search --all server Kestrin 2>&1 || true
}
keyring_holds() { grep -qF "$dav_password" <<<"$(keyring_text)"; }
wait_until 15 keyring_holds || fail "the keyring does not hold the password: $(keyring_text)"
! grep -rqF "$dav_password" "$work/a/.config" "$work/a/.local/share/kestrin" ||
    fail "the password is in a file of Kestrin's"

# Without the program, a command's sync takes the password from the keyring.
kill -TERM "${kpid[a]}"
gone() { ! kill -0 "${kpid[a]}" 2>/dev/null; }
wait_until 10 gone || fail "Kestrin does not end on SIGTERM"
must a --remove Tea
must a --sync
[ "$(dav list | wc -l)" = 0 ] || fail "the removal did not reach the server"
echo "PASS: $name"
