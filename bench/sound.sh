#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The sound path seen from outside the program: resident memory once the window shows and again
# once the first sound has played, and the time from a reminder's due minute to its popup being
# mapped, on a private X display without a tray and a private PulseAudio with a null sink.
#   bench/sound.sh [RUNS] [alert|file]    default: 5 runs of a reminder with the alert sound
# Needs a build with the tests (KESTRIN_BUILD, default build-test/: its kestrin and
# tests/e2e/kestrin_e2e_data; KESTRIN_WRITER names another writer), Xvfb, xdotool, libfaketime
# and PulseAudio. Prints the median and the range of the runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
need Xvfb xdotool pulseaudio pactl
writer="${KESTRIN_WRITER:-$build/tests/e2e/kestrin_e2e_data}"
libfaketime="$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)"
[ -n "$libfaketime" ] || { echo "libfaketime is missing" >&2; exit 77; }
[ -x "$kestrin" ] && [ -x "$writer" ] || { echo "build $kestrin and $writer first" >&2; exit 2; }

runs="${1:-5}"
kind="${2:-alert}"

# The sound server, its socket and state in the work folder; nothing else is touched.
pulse="$work/pulse"
mkdir -p "$pulse/run"
chmod 700 "$pulse" "$pulse/run"
printf 'autospawn = no\n' >"$pulse/client.conf"
cat >"$pulse/server.pa" <<PA
load-module module-null-sink sink_name=bench rate=48000 channels=2
load-module module-native-protocol-unix socket=$pulse/native auth-anonymous=1
set-default-sink bench
PA
export PULSE_SERVER="unix:$pulse/native" PULSE_RUNTIME_PATH="$pulse/run" \
    PULSE_STATE_PATH="$pulse/state" PULSE_CLIENTCONFIG="$pulse/client.conf"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no --log-target=stderr \
    -F "$pulse/server.pa" 2>"$pulse/log" &
pulse_pid=$!
trap 'kill $pulse_pid 2>/dev/null; cleanup' EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done

start_display
resident_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$app_pid/status"; }
popup_shown() { xdotool search --onlyvisible --name '^Alarm: Tea$' >/dev/null 2>&1; }
median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)], v[1], v[NR] }'; }

lag=() start_mb=() sound_mb=()
for run in $(seq 0 "$runs"); do
    home="$work/home-$run"
    mkdir -p "$home/.config" "$home/.local/share" "$home/runtime"
    chmod 700 "$home/runtime"
    export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
        XDG_RUNTIME_DIR="$home/runtime"
    sound=""
    if [ "$kind" = file ]; then
        sound="$HOME/tea.wav"
        python3 "$here/tests/e2e/soundcheck.py" tone "$sound" 1000 0.5
    fi
    "$writer" sounds "$XDG_DATA_HOME/kestrin" 2026-12-22 "Tea|10:30|$sound|0" >/dev/null
    # The wall clock alone is moved: 10:30:00 comes 6 s after the start.
    due_real=$(($(date +%s) + 6))
    offset=$(($(date -u -d "2026-12-22 10:30:00" +%s) - due_real))
    LD_PRELOAD="$libfaketime" FAKETIME="$(printf "%+d" "$offset")" FAKETIME_DONT_FAKE_MONOTONIC=1 \
        start_kestrin
    wait_for_window
    sleep 1
    rss_start=$(resident_kb)
    until popup_shown; do
        kill -0 "$app_pid" 2>/dev/null || { cat "$work/kestrin.log" >&2; exit 1; }
        [ "$(date +%s)" -lt $((due_real + 60)) ] || { echo "no popup" >&2; exit 1; }
        sleep 0.005
    done
    t=$(now_ns)
    sleep 2
    rss_sound=$(resident_kb)
    stop_kestrin
    [ "$run" -eq 0 ] && continue # cold caches
    lag+=($(((t - due_real * 1000000000) / 1000000)))
    start_mb+=($((rss_start / 1024)))
    sound_mb+=($((rss_sound / 1024)))
done
printf '%-34s %8s %8s %8s\n' "$kind, $runs runs" median min max
printf '%-34s %8s %8s %8s\n' "due minute to popup mapped (ms)" $(median "${lag[@]}")
printf '%-34s %8s %8s %8s\n' "resident after start (MiB)" $(median "${start_mb[@]}")
printf '%-34s %8s %8s %8s\n' "resident after the sound (MiB)" $(median "${sound_mb[@]}")
