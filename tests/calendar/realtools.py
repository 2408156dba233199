#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Calendars made by real tools, read by Kestrin, and Kestrin's export read by them.

  1. python3-icalendar writes events and a task; Kestrin imports them.
  2. A Radicale server on loopback stores events as a phone would send them; Kestrin imports
     what Radicale keeps in its storage folder and what it answers for the whole calendar.
  3. Kestrin exports; python3-icalendar reads the file back field by field, Radicale takes each
     event, and what Radicale then holds imports as the reminders that were exported.

usage: realtools.py ICALPROBE   (with TZ=Europe/Berlin, as CTest sets it)
"""
import base64
import json
import os
import pathlib
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
from datetime import date, datetime, timedelta

import pytz
from icalendar import Alarm, Calendar, Event, Todo

PROBE = sys.argv[1]
BERLIN = pytz.timezone("Europe/Berlin")
failures = []


def check(what, got, expected):
    if got != expected:
        failures.append(f"{what}: got {got!r}, expected {expected!r}")


def probe_import(path):
    out = subprocess.run([PROBE, "import", str(path)], check=True, capture_output=True)
    return json.loads(out.stdout)


def by_description(result):
    return {r["description"]: r for r in result["reminders"]}


def python_icalendar_calendar(folder):
    cal = Calendar()
    cal.add("prodid", "-//python-icalendar test//kestrin//EN")
    cal.add("version", "2.0")

    yoga = Event()
    yoga.add("uid", "yoga@python-icalendar")
    yoga.add("dtstamp", datetime(2026, 5, 1, 8, 0, tzinfo=pytz.utc))
    yoga.add("summary", "Yoga")
    yoga.add("dtstart", BERLIN.localize(datetime(2026, 6, 2, 18, 0)))
    yoga.add("rrule", {"freq": "weekly", "byday": ["tu", "th"],
                       "until": datetime(2026, 9, 30, 21, 59, 59, tzinfo=pytz.utc)})
    yoga.add("exdate", [BERLIN.localize(datetime(2026, 6, 4, 18, 0))])
    yoga.add("description", "Mat, water; towel")
    alarm = Alarm()
    alarm.add("action", "DISPLAY")
    alarm.add("description", "Yoga")
    alarm.add("trigger", timedelta(minutes=-30))
    yoga.add_component(alarm)
    cal.add_component(yoga)

    birthday = Event()
    birthday.add("uid", "birthday@python-icalendar")
    birthday.add("dtstamp", datetime(2026, 5, 1, 8, 0, tzinfo=pytz.utc))
    birthday.add("summary", "Ben's birthday")
    birthday.add("dtstart", date(2026, 7, 20))
    birthday.add("rrule", {"freq": "yearly"})
    early = Alarm()
    early.add("action", "DISPLAY")
    early.add("description", "Ben's birthday")
    early.add("trigger", timedelta(hours=9))
    birthday.add_component(early)
    week = Alarm()
    week.add("action", "DISPLAY")
    week.add("description", "Ben's birthday")
    week.add("trigger", timedelta(days=-7, hours=9))
    birthday.add_component(week)
    cal.add_component(birthday)

    train = Event()
    train.add("uid", "train@python-icalendar")
    train.add("dtstamp", datetime(2026, 5, 1, 8, 0, tzinfo=pytz.utc))
    train.add("summary", "Train to Hamburg")
    train.add("dtstart", datetime(2026, 8, 1, 5, 42, tzinfo=pytz.utc))
    cal.add_component(train)

    task = Todo()
    task.add("uid", "tax@python-icalendar")
    task.add("dtstamp", datetime(2026, 5, 1, 8, 0, tzinfo=pytz.utc))
    task.add("summary", "Tax return")
    task.add("due", BERLIN.localize(datetime(2026, 7, 31, 12, 0)))
    remind = Alarm()
    remind.add("action", "DISPLAY")
    remind.add("description", "Tax return")
    remind.add("trigger", timedelta(days=-2), parameters={"RELATED": "END"})
    task.add_component(remind)
    cal.add_component(task)

    path = folder / "python-icalendar.ics"
    path.write_bytes(cal.to_ical())
    return path


def check_python_icalendar_import(path):
    got = by_description(probe_import(path))
    check("python-icalendar: all imported", sorted(got),
          ["Ben's birthday", "Tax return", "Train to Hamburg", "Yoga"])
    y = got.get("Yoga", {})
    check("yoga time", (y.get("start"), y.get("time")), ("2026-06-02", "17:30:00"))
    check("yoga rule", y.get("rule"), "FREQ=WEEKLY;BYDAY=TU,TH;UNTIL=20260930T232959")
    check("yoga exception", y.get("exceptions"), ["2026-06-04T17:30:00"])
    check("yoga text", y.get("popup"), "Mat, water; towel")
    check("yoga uid", y.get("uid"), "yoga@python-icalendar")
    b = got.get("Ben's birthday", {})
    check("birthday", (b.get("frequency"), b.get("start"), b.get("time"), b.get("rule"),
                       b.get("warnings")), (4, "2026-07-20", "09:00:00", "", [7 * 24 * 60]))
    t = got.get("Train to Hamburg", {})
    check("train in local time", (t.get("frequency"), t.get("start"), t.get("time")),
          (0, "2026-08-01", "07:42:00"))
    x = got.get("Tax return", {})
    check("task due", (x.get("start"), x.get("time")), ("2026-07-29", "12:00:00"))


class Radicale:
    def __init__(self, folder):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.storage = folder / "radicale"
        self.log = open(folder / "radicale.log", "wb")
        self.process = subprocess.Popen(
            [sys.executable, "-m", "radicale", "--server-hosts", f"127.0.0.1:{self.port}",
             "--storage-filesystem-folder", str(self.storage), "--auth-type", "none",
             "--rights-type", "authenticated"], stdout=self.log, stderr=subprocess.STDOUT)
        self.base = f"http://127.0.0.1:{self.port}/kestrin/"
        for _ in range(100):
            try:
                self.request("PROPFIND", self.base, headers={"Depth": "0"})
                break
            except OSError:
                time.sleep(0.1)
        else:
            raise RuntimeError("Radicale did not start")

    def request(self, method, url, data=None, headers=None):
        h = {"Authorization": "Basic " + base64.b64encode(b"kestrin:none").decode()}
        h.update(headers or {})
        req = urllib.request.Request(url, data=data, method=method, headers=h)
        try:
            with urllib.request.urlopen(req, timeout=10) as resp:
                return resp.status, resp.read()
        except urllib.error.HTTPError as e:
            return e.code, e.read()

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


# As a phone's calendar sends them over CalDAV: its own VTIMEZONE, alarm UIDs, acknowledged
# alarms, and a description only in the alarm.
PHONE_EVENTS = {
    "dinner.ics": """BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Apple Inc.//iPhone OS 17.5//EN
CALSCALE:GREGORIAN
BEGIN:VTIMEZONE
TZID:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
DTSTART:19810329T020000
TZNAME:CEST
TZOFFSETTO:+0200
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
DTSTART:19961027T030000
TZNAME:CET
TZOFFSETTO:+0100
END:STANDARD
END:VTIMEZONE
BEGIN:VEVENT
CREATED:20260501T101010Z
DTEND;TZID=Europe/Berlin:20260606T210000
DTSTAMP:20260501T101010Z
DTSTART;TZID=Europe/Berlin:20260606T193000
LAST-MODIFIED:20260501T101010Z
LOCATION:Trattoria
SEQUENCE:0
SUMMARY:Dinner with Lea
UID:6D9F0B2E-1C1A-4D0B-9C55-0E6A3B1C1B11
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Reminder
TRIGGER:-PT1H
UID:0D1F6A3C-7D0E-4E37-8E8E-6F2A3B9D1C22
X-WR-ALARMUID:0D1F6A3C-7D0E-4E37-8E8E-6F2A3B9D1C22
END:VALARM
END:VEVENT
END:VCALENDAR
""",
    "pills.ics": """BEGIN:VCALENDAR
VERSION:2.0
PRODID:DAVx5/4.3.13-ose ical4j/3.2.14 (at.techbee.jtx)
BEGIN:VEVENT
UID:pills-3f2a@davx5
DTSTAMP:20260501T101010Z
DTSTART:20260601T081500
RRULE:FREQ=DAILY;COUNT=14
BEGIN:VALARM
ACTION:AUDIO
TRIGGER;RELATED=START:PT0S
ACKNOWLEDGED:20260601T061600Z
END:VALARM
BEGIN:VALARM
ACTION:DISPLAY
DESCRIPTION:Take the pills
TRIGGER;RELATED=START:PT0S
END:VALARM
END:VEVENT
END:VCALENDAR
""",
}


def check_radicale_import(server, folder):
    check("calendar made", server.request("MKCALENDAR", server.base + "phone/")[0], 201)
    for name, text in PHONE_EVENTS.items():
        status, _ = server.request("PUT", server.base + "phone/" + name,
                                   text.replace("\n", "\r\n").encode(),
                                   {"Content-Type": "text/calendar"})
        check(f"Radicale takes {name}", status, 201)
    stored = sorted((server.storage / "collection-root" / "kestrin" / "phone").glob("*.ics"))
    check("Radicale's storage", [p.name for p in stored], sorted(PHONE_EVENTS))
    expected = {
        "Dinner with Lea": ("2026-06-06", "18:30:00", 0, ""),
        "Take the pills": ("2026-06-01", "08:15:00", 1, ""),
    }
    for path in stored:
        got = by_description(probe_import(path))
        check(f"{path.name} from the storage folder", len(got), 1)
        for description, r in got.items():
            check(f"{path.name}: {description}",
                  (r["start"], r["time"], r["frequency"], r["rule"]), expected.get(description))
            if description == "Take the pills":
                check("pills end", (r["forever"], r["until"]), (False, "2026-06-14"))
    status, whole = server.request("GET", server.base + "phone/")
    check("the whole calendar", status, 200)
    path = folder / "phone-calendar.ics"
    path.write_bytes(whole)
    check("whole calendar import", sorted(by_description(probe_import(path))), sorted(expected))


def check_export(server, folder):
    path = folder / "export.ics"
    out = subprocess.run([PROBE, "export", str(path)], check=True, capture_output=True)
    exported = {r["description"]: r for r in json.loads(out.stdout)}
    cal = Calendar.from_ical(path.read_bytes())
    events = {str(e.get("summary")): e for e in cal.walk("VEVENT")}
    check("exported events", sorted(events), sorted(exported))

    standup = events.get("Standup")
    if standup is not None:
        check("DTSTART floating", standup.get("dtstart").dt, datetime(2026, 6, 1, 9, 15))
        rule = standup.get("rrule")
        check("RRULE", (rule.get("FREQ"), rule.get("BYDAY"), rule.get("UNTIL")),
              (["WEEKLY"], ["MO", "WE", "FR"], [datetime(2026, 12, 31, 23, 59, 59)]))
        exdate = standup.get("exdate")
        check("EXDATE", [d.dt for d in exdate.dts], [datetime(2026, 6, 3, 9, 15)])
        check("alarms", [a.get("trigger").dt for a in standup.walk("VALARM")],
              [timedelta(0), timedelta(minutes=-5), timedelta(minutes=-60)])
        check("alarm actions", {str(a.get("action")) for a in standup.walk("VALARM")},
              {"DISPLAY"})
        check("UID", str(standup.get("uid")), "standup@kestrin.test")
    dentist = events.get("Dentist, Dr. Weiß")
    if dentist is not None:
        check("text", str(dentist.get("description")),
              "Bring the card; and the letter\nSecond line")
        check("sound", str(dentist.get("x-kestrin-sound")), "/home/me/gong.wav")
        check("no rule for once", dentist.get("rrule"), None)
    plants = events.get("Water the plants")
    if plants is not None:
        check("flags", (str(plants.get("x-kestrin-enabled")),
                        str(plants.get("x-kestrin-loop-sound"))), ("FALSE", "TRUE"))
        check("plain end", plants.get("rrule").get("UNTIL"), [datetime(2026, 8, 31, 23, 59, 59)])

    # Each event as a resource of its own on the server, then the server's calendar back in.
    check("export calendar made", server.request("MKCALENDAR", server.base + "export/")[0], 201)
    for n, event in enumerate(cal.walk("VEVENT")):
        one = Calendar()
        one.add("prodid", "-//kestrin test//EN")
        one.add("version", "2.0")
        one.add_component(event)
        status, answer = server.request("PUT", f"{server.base}export/{n}.ics", one.to_ical(),
                                        {"Content-Type": "text/calendar"})
        check(f"Radicale takes exported {event.get('summary')}", (status, answer[:80]), (201, b""))
    status, whole = server.request("GET", server.base + "export/")
    back_path = folder / "export-back.ics"
    back_path.write_bytes(whole)
    back = by_description(probe_import(back_path))
    fields = ("start", "time", "frequency", "forever", "until", "rule", "warnings", "exceptions",
              "popup", "sound", "enabled", "loop", "uid")
    for description, r in exported.items():
        got = back.get(description)
        if got is None:
            failures.append(f"{description} did not come back from Radicale")
            continue
        for f in fields:
            check(f"{description} back from Radicale: {f}", got.get(f), r.get(f))


def main():
    if os.environ.get("TZ") != "Europe/Berlin":
        print("run with TZ=Europe/Berlin", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory() as tmp:
        folder = pathlib.Path(tmp)
        check_python_icalendar_import(python_icalendar_calendar(folder))
        server = Radicale(folder)
        try:
            check_radicale_import(server, folder)
            check_export(server, folder)
        finally:
            server.stop()
    for f in failures:
        print("FAIL:", f)
    print("ok" if not failures else f"{len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
