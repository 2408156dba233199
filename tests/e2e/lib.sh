# shellcheck shell=bash disable=SC2034,SC2154 # the variables pass between this file and its scripts
# SPDX-License-Identifier: GPL-3.0-or-later
# The plumbing every end-to-end script shares; sourced, never run. A script sets, before it
# calls e2e_setup: name (its screenshots are $name-NN-step.png, its failure picture
# e2e-$name-failure.png), and where it needs other values budget (seconds the whole run may take,
# well inside CTest's limit) and poll (seconds between two tries of a wait).
# Hooks a script may define: before_cleanup, after_cleanup (around the ending of its processes)
# and fail_details (what fail prints in place of kestrin's output).

# Ends the run with 77, which CTest counts as skipped, when a tool is not installed.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
    done
}

# The work folder, the list of started processes and the trap that ends them on the way out.
e2e_setup() {
    work="$(mktemp -d)"
    pids=() # started processes, ended in reverse order
    step=0
    trap cleanup EXIT
    trap 'exit 143' TERM INT HUP
}
cleanup() {
    local status=$? i
    if declare -F before_cleanup >/dev/null; then before_cleanup || true; fi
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
    if declare -F after_cleanup >/dev/null; then after_cleanup || true; fi
    rm -rf --one-file-system "$work"
    exit "$status"
}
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

shot() {
    [ -n "${KESTRIN_E2E_SHOTS:-}" ] && command -v import >/dev/null || return 0
    step=$((step + 1))
    mkdir -p "$KESTRIN_E2E_SHOTS"
    import -window root "$KESTRIN_E2E_SHOTS/$name-$(printf %02d $step)-$1.png" 2>/dev/null || true
}
kestrin_output() {
    if [ -s "$work/kestrin.log" ]; then
        echo "--- kestrin's output:"
        cat "$work/kestrin.log"
    fi
}
fail() {
    echo "FAIL: $*"
    if declare -F fail_details >/dev/null; then fail_details || true; else kestrin_output; fi
    local w
    if [ -n "${DISPLAY:-}" ] && command -v xdotool >/dev/null; then
        echo "--- the program's windows shown:"
        for w in $(xdotool search --onlyvisible --class '^kestrin$' 2>/dev/null); do
            xdotool getwindowname "$w" 2>/dev/null || true
        done
    fi
    # A picture of the screen at the moment of failure says more than any message.
    if command -v import >/dev/null && [ -n "${DISPLAY:-}" ]; then
        import -window root "$PWD/e2e-$name-failure.png" 2>/dev/null &&
            echo "screen at failure: $PWD/e2e-$name-failure.png"
    fi
    exit 1
}

# Repeats a command until it succeeds or the seconds run out. However the waits add up, the run
# ends by itself (and cleans up) once the budget is spent.
wait_until() {
    local seconds="$1"
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ "$SECONDS" -lt "${budget:-100}" ] || fail "out of time after $SECONDS s, waiting for: $*"
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep "${poll:-0.2}"
    done
}

# --- the display and a home of its own --------------------------------------------------------
# Xvfb picks a free display number itself and reports it, so parallel runs never collide.
start_xvfb() {
    local screen="${1:-1024x768x24}" display=""
    mkfifo "$work/displayfd"
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$work/displayfd" \
        >"$work/xvfb.out" 2>&1 &
    pids+=($!)
    read -r -t 20 display <"$work/displayfd" || true
    [ -n "$display" ] || { cat "$work/xvfb.out"; fail "Xvfb did not start"; }
    export DISPLAY=":$display"
}
# No user file is read or written, and the program's bus is none at all (a desktop bus would hand
# the icon to a tray elsewhere, and autolaunch would start a daemon).
make_home() {
    home="$work/home"
    mkdir -p "$home" "$work/run"
    chmod 700 "$work/run"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$work/run" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" NO_AT_BRIDGE=1 \
        LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
    unset XDG_CURRENT_DESKTOP XDG_SESSION_TYPE WAYLAND_DISPLAY QT_QPA_PLATFORM \
        QT_QPA_PLATFORMTHEME SESSION_MANAGER DESKTOP_SESSION PULSE_SERVER
    # No sound server is found in the new runtime folder, and none is started for the program.
    no_autospawn
}
# A window manager with a tray; its window's id in $tray.
tray=""
have_tray() {
    tray="$(xdotool search --name '^SystemTray$' 2>/dev/null | head -n 1 || true)"
    [ -n "$tray" ]
}
start_icewm() {
    icewm >"$work/icewm.out" 2>&1 &
    pids+=($!)
    wait_until 20 have_tray || fail "icewm shows no system tray"
}
# The program's icon: a mapped window of its class that the tray (of start_icewm) has taken in.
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
# A session bus of the test's own; nothing on it offers a tray. A bus configuration file may
# follow the message (one naming a folder of service files, for bus activation).
start_session_bus() {
    local bus="" config=(--session)
    [ -z "${2:-}" ] || config=(--config-file="$2")
    mkfifo "$work/busfd"
    dbus-daemon "${config[@]}" --nofork --nopidfile --print-address=3 3>"$work/busfd" \
        >"$work/dbus.out" 2>&1 &
    pids+=($!)
    read -r -t 20 bus <"$work/busfd" || true
    [ -n "$bus" ] || { cat "$work/dbus.out"; fail "${1:-the session bus did not start}"; }
    export DBUS_SESSION_BUS_ADDRESS="$bus"
}

# A system bus of the test's own, where a stand-in logind ($1, the e2e helper) tells of a wake
# whenever a line is written to descriptor 7.
start_standin_logind() {
    local system_bus=""
    mkfifo "$work/sysfd"
    dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/sysfd" \
        >"$work/sysbus.out" 2>&1 &
    pids+=($!)
    read -r -t 20 system_bus <"$work/sysfd" || true
    [ -n "$system_bus" ] || fail "the stand-in system bus did not start"
    export DBUS_SYSTEM_BUS_ADDRESS="$system_bus"
    mkfifo "$work/wake"
    DBUS_SESSION_BUS_ADDRESS="$system_bus" "$1" logind <"$work/wake" >"$work/logind.log" 2>&1 &
    pids+=($!)
    exec 7>"$work/wake"
    wait_until 10 grep -q '^ready$' "$work/logind.log" || fail "the stand-in logind did not start"
}

# --- windows ----------------------------------------------------------------------------------
# The mapped window with exactly this title; empty when there is none.
window_titled() {
    local re
    re="^$(printf '%s' "$1" | sed 's/[][\.*^$?+(){}|]/\\&/g')\$"
    xdotool search --onlyvisible --name "$re" 2>/dev/null | head -n 1 || true
}
titled_present() { [ -n "$(window_titled "$1")" ]; }
titled_absent() { [ -z "$(window_titled "$1")" ]; }
active_window() { xdotool getactivewindow 2>/dev/null || true; }
is_active() { [ "$(active_window)" = "$1" ]; }
# Makes a window the one that takes the keyboard (a window manager runs), and waits until the
# program knows it has it.
focus() {
    timeout 5 xdotool windowactivate --sync "$1" 2>/dev/null || true
    wait_until 5 is_active "$1" || fail "window $1 does not take the focus"
    sleep 0.4
}

# --- the popup --------------------------------------------------------------------------------
# Picks a choice of the popup's minutes list from the keyboard (0 for 1 minute, 3 for 10), after
# opening the list with a click and closing it again; the popup has the focus.
pick_minutes() {
    local keys=(Home) i
    for ((i = 0; i < $2; i++)); do keys+=(Down); done
    xdotool mousemove --window "$1" 260 209 click 1
    sleep 0.5
    xdotool key Escape
    sleep 0.3
    xdotool key "${keys[@]}"
    sleep 0.3
}
# A click on the popup's Close button.
click_close() { xdotool mousemove --window "$1" 61 208 click 1; }

# --- a wall clock that the script moves --------------------------------------------------------
# libfaketime, preloaded, reads the wall clock's offset from real time from a file, afresh at
# every reading; the monotonic clock stays real, so the program's timers keep real time. After
# e2e_setup, use_fake_clock skips the check where the library is missing, and leaves in the array
# fake_clock_env what runs a program on this clock: env "${fake_clock_env[@]}" PROGRAM...
use_fake_clock() {
    local library
    library="$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)"
    [ -n "$library" ] || { echo "SKIP: libfaketime is not installed"; exit 77; }
    clockfile="$work/faketime"
    fake_clock_env=(LD_PRELOAD="$library" FAKETIME_TIMESTAMP_FILE="$clockfile" FAKETIME_NO_CACHE=1
        FAKETIME_DONT_FAKE_MONOTONIC=1)
    # The library is preloaded ahead of everything; a sanitizer build would refuse to start.
    export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"
}
set_clock() { # the fake wall clock reads this UTC time now, and runs on from there
    printf '%+d\n' $(($(date -u -d "$1" +%s) - $(date +%s))) >"$clockfile.new"
    mv "$clockfile.new" "$clockfile"
}
fake_now() { echo $(($(date +%s) + $(cat "$clockfile"))); }
fake_at_least() { [ "$(fake_now)" -ge "$(date -u -d "$1" +%s)" ]; }

# --- a tray and a notification service of the script's own (e2ehelper standin tray) -----------
# On the session bus started before (start_session_bus); what they hear is in standin.log.
start_standin_tray() {
    "$1" standin tray >"$work/standin.log" 2>&1 &
    pids+=($!)
    wait_until 10 grep -q '^ready$' "$work/standin.log" ||
        fail "the stand-in tray and notification service did not start"
}
icons_seen() { grep -c '^item ' "$work/standin.log" || true; }
log_lines() { wc -l <"$work/standin.log"; }
# Runs the command given, which starts the program, and waits until its icon is in the tray:
# start-up has run. Its name on the bus is left in $item.
into_tray() {
    local before
    before="$(icons_seen)"
    "$@"
    more_icons() { [ "$(icons_seen)" -gt "$before" ]; }
    wait_until 30 more_icons || fail "no icon in the tray after start"
    item="$(awk '$1 == "item" { name = $2 } END { print name }' "$work/standin.log")"
}
# The "Missed reminders" window told the notification service exactly these rows (one argument
# each, in order), in the notices after the first $1 lines of its log.
missed_told_since() {
    local after="$1" rows
    shift
    rows="$(printf '%s\\n' "$@")"
    rows="${rows%\\n}"
    tail -n +"$((after + 1))" "$work/standin.log" |
        sed -n 's/.*summary=Missed reminders body=//p' | grep -qxF -- "$rows"
}
# Answers a popup as the user does once it has been up a moment: Enter closes it.
answer_popup() {
    local popup
    popup="$(window_titled "$1")"
    sleep 1.6 # it ignores keys and clicks for its first second and a half
    focus "$popup"
    xdotool key Return
    wait_until 10 titled_absent "$1" || fail "Enter does not close the popup \"$1\""
}

# --- the program ------------------------------------------------------------------------------
# Starts the program, behind a command such as faketime when one is given, with the arguments in
# the array kestrin_args. The inner shell reports its own id and becomes the program, so the
# program's id is known even under faketime, which runs it as a child. Ids in $kestrin_pid and
# $wrapper_pid, output in kestrin.log. start_limit: the seconds it may take to be under way.
kestrin_pid=""
kestrin_args=()
start_kestrin() {
    rm -f "$work/kestrin.pid"
    # faketime preloads its library ahead of everything; a sanitizer build would refuse to start.
    # shellcheck disable=SC2016 # the inner shell expands them
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
        "$@" bash -c 'echo $$ >"$0"; exec "$@"' "$work/kestrin.pid" "$exe" \
        "${kestrin_args[@]}" >"$work/kestrin.log" 2>&1 &
    wrapper_pid=$!
    pids+=("$wrapper_pid")
    wait_until "${start_limit:-30}" test -s "$work/kestrin.pid" || fail "the program did not start"
    kestrin_pid="$(cat "$work/kestrin.pid")"
    [ "$kestrin_pid" = "$wrapper_pid" ] || pids+=("$kestrin_pid")
}
running() { kill -0 "$kestrin_pid" 2>/dev/null; }
ended() { ! running; }
# Waits for the ended program (its wrapper, where it had one); its exit code in $code.
reap_kestrin() {
    forget "$kestrin_pid"
    reap "${wrapper_pid:-$kestrin_pid}"
}
# SIGTERM, as the session's end sends it, and the seconds it may take to end, or fail with the
# message given; the exit code in $code.
sigterm_kestrin() {
    kill -TERM "$kestrin_pid"
    wait_until "$1" ended || fail "$2"
    reap_kestrin
}
# A second start, which hands over to the running program and ends; its exit code in $code.
second_ended() { ! kill -0 "$second" 2>/dev/null; }
second_start() {
    "$exe" >"$work/second.log" 2>&1 &
    second=$!
    pids+=("$second")
    wait_until 20 second_ended || fail "a second start keeps running beside the first"
    reap "$second"
}

# The data file keeps each text behind its length in one byte: this finds the whole text in
# $data, not a part.
data_holds_text() {
    [ -f "$data" ] && python3 -c 'import sys
text = sys.argv[2].encode("cp1252")
sys.exit(0 if bytes([len(text)]) + text in open(sys.argv[1], "rb").read() else 1)' "$data" "$1"
}

# --- sound: a private PulseAudio and what reaches its sink -------------------------------------
# The server, its socket and its state live in the work folder; clients find it only through
# PULSE_SERVER, and no client starts a server of its own. No system or user instance is touched.
# Its one sink is a null sink at 8 kHz mono, whose monitor start_recording records.
pulse_answers() { pactl info >/dev/null 2>&1; }
no_autospawn() {
    mkdir -p "$work/pulse/run"
    printf 'autospawn = no\n' >"$work/pulse/client.conf"
    export PULSE_CLIENTCONFIG="$work/pulse/client.conf"
}
start_pulse() {
    local pulse="$work/pulse"
    mkdir -p "$pulse/run" "$pulse/state"
    chmod 700 "$pulse" "$pulse/run"
    no_autospawn
    cat >"$pulse/server.pa" <<PA
load-module module-null-sink sink_name=kestrin_test rate=8000 channels=1 format=s16le
load-module module-native-protocol-unix socket=$pulse/native auth-anonymous=1
set-default-sink kestrin_test
PA
    export PULSE_SERVER="unix:$pulse/native" PULSE_RUNTIME_PATH="$pulse/run" \
        PULSE_STATE_PATH="$pulse/state"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
        --log-target="file:$pulse/server.log" -F "$pulse/server.pa" >/dev/null 2>&1 &
    pids+=($!)
    wait_until 10 pulse_answers || fail "the private PulseAudio did not start"
}
# No sound server at all: the socket named is not there, and nothing starts one.
no_pulse() {
    no_autospawn
    export PULSE_SERVER="unix:$work/no-pulse" PULSE_RUNTIME_PATH="$work/pulse/run"
}
# Records the sink from now on, in $work/recording.raw. A silent stream keeps the sink running
# between the sounds; the monitor yields nothing until the sink runs, and from then on keeps time
# with the clock, which a marker tone, played at a known moment, ties it to (soundcheck.py).
soundcheck="$(dirname "${BASH_SOURCE[0]}")/soundcheck.py"
start_recording() {
    python3 "$soundcheck" tone "$work/marker.wav" 3000 0.3
    pacat --raw --rate=8000 --channels=1 --format=s16le </dev/zero &
    pids+=($!)
    parec -d kestrin_test.monitor --raw --rate=8000 --channels=1 --format=s16le \
        --latency-msec=20 >"$work/recording.raw" &
    recorder=$!
    pids+=("$recorder")
    wait_until 10 recording_runs || fail "nothing comes from the sound server's sink"
    marker_at="$(date +%s.%N)"
    paplay "$work/marker.wav" || fail "the marker tone could not be played"
    : >"$work/expected"
}
recording_runs() { [ "$(stat -c %s "$work/recording.raw")" -ge 3200 ]; }
now_s() { date +%s.%N; }
# expect heard|silent KIND FROM TO LABEL: checked against the recording by check_recording.
expect() {
    printf '%s %s %s %s %s\n' "$1" "$2" "$3" "$4" "$5" >>"$work/expected"
}
check_recording() {
    sleep 0.5
    kill -INT "$recorder" 2>/dev/null || true
    reap "$recorder"
    if [ -n "${KESTRIN_E2E_SHOTS:-}" ]; then # kept beside the screenshots, to listen to
        mkdir -p "$KESTRIN_E2E_SHOTS"
        cp "$work/recording.raw" "$KESTRIN_E2E_SHOTS/$name-recording-8khz-s16le.raw"
    fi
    python3 "$soundcheck" check "$work/recording.raw" "$marker_at" "$work/expected" ||
        fail "a sound was not heard, or heard where it should not be (lines above)"
}

# --- the accessibility bus (AT-SPI), as a screen reader meets the program ------------------------
# Ends the run as skipped when the bus launcher is not installed; its path in $launcher.
need_a11y_launcher() {
    launcher=""
    local l
    for l in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher \
        /usr/lib/at-spi2/at-spi-bus-launcher; do
        [ -x "$l" ] && launcher="$l" && break
    done
    [ -n "$launcher" ] || { echo "SKIP: at-spi-bus-launcher is not installed"; exit 77; }
}
# The accessibility bus beside the session bus of start_session_bus; its address in $a11y. A
# program started after it (with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1) shows itself there.
start_a11y_bus() {
    unset NO_AT_BRIDGE
    "$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
    pids+=($!)
    local launcher_pid=$! p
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
}

# Reading the tree of objects.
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
press() { # name of a push button in the last tree read
    local dest path
    read -r dest path < <(awk -F' \\| ' -v n="$1" '$1 == "push button" && $2 == n { print $5, $6; exit }' "$work/tree")
    [ -n "$dest" ] || fail "no button \"$1\" to press"
    call "$dest" "$path" org.a11y.atspi.Action.DoAction 0 >/dev/null || fail "pressing \"$1\" failed"
}
tree_has() { read_tree && grep -qF " | $1 | " "$work/tree"; }
