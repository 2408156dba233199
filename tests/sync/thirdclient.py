#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Another CalDAV client (python3-caldav) writing to the calendar Kestrin syncs with.

    thirdclient.py CALENDAR_URL COMMAND [ARGS...]

The user name and password come from KESTRIN_DAV_USER and KESTRIN_DAV_PASSWORD, never from the
command line. Commands:

    put             the calendar on standard input, saved as a new event
    set UID NAME VALUE   set one property of the event (SUMMARY, DESCRIPTION, LOCATION, ...)
    delete UID
    list            every event as a JSON object per line: uid, summary, href, and the
                    properties named in KESTRIN_DAV_SHOW (comma-separated)
    get UID         the event's calendar text
"""

import datetime
import json
import os
import sys

import caldav
import icalendar


def calendar(url):
    client = caldav.DAVClient(url=url, username=os.environ.get("KESTRIN_DAV_USER") or None,
                              password=os.environ.get("KESTRIN_DAV_PASSWORD") or None)
    return caldav.Calendar(client=client, url=url)


def main():
    url, command, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    cal = calendar(url)
    if command == "put":
        cal.save_event(sys.stdin.read(), no_overwrite=True)
    elif command == "set":
        uid, name, value = args
        event = cal.event_by_uid(uid)
        parsed = icalendar.Calendar.from_ical(event.data)
        for component in parsed.walk("VEVENT"):
            if name in component:
                del component[name]
            component.add(name, value)
            if "LAST-MODIFIED" in component:
                del component["LAST-MODIFIED"]
            component.add("LAST-MODIFIED", datetime.datetime.now(datetime.timezone.utc))
        event.data = parsed.to_ical().decode()
        event.save()
    elif command == "delete":
        cal.event_by_uid(args[0]).delete()
    elif command == "list":
        show = [n for n in os.environ.get("KESTRIN_DAV_SHOW", "").split(",") if n]
        for event in cal.events():
            parsed = icalendar.Calendar.from_ical(event.data)
            for component in parsed.walk("VEVENT"):
                item = {"uid": str(component.get("UID")), "summary": str(component.get("SUMMARY")),
                        "href": str(event.url.path)}
                for name in show:
                    item[name] = str(component.get(name, ""))
                print(json.dumps(item))
    elif command == "get":
        sys.stdout.write(cal.event_by_uid(args[0]).data)
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
