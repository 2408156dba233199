#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""What a recording of the test's sound sink heard, and when.

    soundcheck.py tone FILE HERTZ SECONDS          writes a WAV tone (8 kHz mono, 16-bit)
    soundcheck.py check RECORDING MARKER EXPECTED  checks the recording against expectations

RECORDING is raw signed 16-bit little-endian mono at 8 kHz, as parec writes it. MARKER is the
wall-clock time (seconds since the epoch) at which the marker tone (MARKER_HZ) was played: the
first stretch of it in the recording ties the samples to the clock, whatever the recorder lost
before it. Each line of EXPECTED is

    heard KIND FROM TO LABEL     150 ms of KIND or more between the wall-clock times FROM and TO
    silent KIND FROM TO LABEL    no 150 ms of KIND between FROM and TO

KIND is the name of a tone (below), "other" for a loud stretch that is none of them (the sound
theme's alert), or "any". Prints one line per expectation and a picture of the recording; exits
1 when any expectation fails.
"""

import array
import math
import struct
import sys
import wave

RATE = 8000
WINDOW = 400  # 50 ms
LOUD = 150  # RMS of a window that is not silence; the theme's sounds reach well above
MARKER_HZ = 3000
TONES = {"marker": MARKER_HZ, "chime": 1000, "loop": 2000}
LETTERS = {None: ".", "marker": "M", "chime": "c", "loop": "l", "other": "o"}
MIN_WINDOWS = 3  # 150 ms


def tone(path, hertz, seconds):
    frames = int(RATE * seconds)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        fade = RATE // 100  # 10 ms in and out, so the edges make no click
        samples = []
        for i in range(frames):
            gain = min(1.0, i / fade, (frames - 1 - i) / fade)
            samples.append(int(9000 * gain * math.sin(2 * math.pi * hertz * i / RATE)))
        out.writeframes(struct.pack("<%dh" % frames, *samples))


def kind_of(window):
    rms = math.sqrt(sum(x * x for x in window) / len(window))
    if rms < LOUD:
        return None
    crossings = sum(1 for a, b in zip(window, window[1:]) if (a < 0) != (b < 0))
    hertz = crossings * RATE / (2 * len(window))
    for name, f in TONES.items():
        if abs(hertz - f) <= f * 0.08:
            return name
    return "other"


def windows(recording):
    samples = array.array("h")
    with open(recording, "rb") as f:
        data = f.read()
    samples.frombytes(data[: len(data) // 2 * 2])
    if sys.byteorder != "little":
        samples.byteswap()
    return [kind_of(samples[i : i + WINDOW]) for i in range(0, len(samples) - WINDOW + 1, WINDOW)]


def check(recording, marker, expected):
    kinds = windows(recording)
    seconds = WINDOW / RATE
    try:
        first = kinds.index("marker")
    except ValueError:
        print("FAIL: the marker tone is not in the recording (%d windows)" % len(kinds))
        return 1
    start = float(marker) - first * seconds  # the wall-clock time of the first window

    def span(since, until):
        lo = max(0, int((since - start) / seconds))
        hi = min(len(kinds), int(math.ceil((until - start) / seconds)))
        return kinds[lo:hi]

    def found(kind, since, until):
        # A single window can be the edge of any sound; a sound fills a few in a row.
        run = longest = 0
        for k in span(since, until):
            run = run + 1 if k not in (None, "marker") and kind in ("any", k) else 0
            longest = max(longest, run)
        return longest >= MIN_WINDOWS

    failed = 0
    with open(expected) as f:
        for line in f:
            parts = line.split(None, 4)
            if len(parts) < 4:
                continue
            what, kind, since, until = parts[:4]
            label = parts[4].strip() if len(parts) > 4 else ""
            heard = found(kind, float(since), float(until))
            ok = heard if what == "heard" else not heard
            failed += not ok
            seen = "".join(LETTERS[k] for k in span(float(since), float(until)))
            print("%s - %s %s %s [%s]" % ("ok" if ok else "FAIL", label, what, kind, seen))
    # One letter per window from the marker on, to see at a glance what was heard.
    picture = "".join(LETTERS[k] for k in kinds[first:])
    print("recording, 20 letters a second: " + picture)
    return 1 if failed else 0


def main(argv):
    if len(argv) == 5 and argv[1] == "tone":
        tone(argv[2], float(argv[3]), float(argv[4]))
        return 0
    if len(argv) == 5 and argv[1] == "check":
        return check(argv[2], argv[3], argv[4])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
