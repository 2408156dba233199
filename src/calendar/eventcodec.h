// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/icalendar.h"
#include "calendar/walltime.h"
#include "store/codepage.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace kestrin {

class Schedule;
class TAlarmInfo;

// A reminder as an iCalendar VEVENT, and VEVENTs and VTODOs as reminders.
//
// Written (one VEVENT per reminder):
//   UID, DTSTAMP                  the schedule's UID and stamp
//   SUMMARY                       Description
//   DTSTART                       StartDate at AlarmTime, floating local time
//   RRULE                         the schedule's rule, or the plain kind's (Once has none)
//   EXDATE                        the schedule's exceptions, floating
//   DESCRIPTION                   PopupText (;X-KESTRIN-LINE-END=CRLF when its lines end so)
//   X-KESTRIN-SOUND, -OPEN        SoundFile, ExecFile (when set)
//   X-KESTRIN-LOOP-SOUND, -DELETE-AFTER-LAST, -ENABLED   TRUE or FALSE
//   X-KESTRIN-UNTIL;VALUE=DATE    UntilDate, where no RRULE end gives it and it is not
//                                 StartDate (a Once or endless reminder keeps one all the same),
//                                 and beside a rule beyond the plain kinds that ends
//   X-KESTRIN-FOREVER:TRUE        Forever on a reminder without RRULE
//   X-KESTRIN-FREQUENCY           a Frequency outside 0 to 4, which only damage gives
//   the kept lines of an imported event, then a DISPLAY VALARM at the time (TRIGGER:PT0S),
//   one per warning (TRIGGER:-PT15M) and the kept components.
//
// Read, as calendar programs write them: a VEVENT from DTSTART, a VTODO from DUE; floating, UTC
// or TZID times (an IANA name, a Windows name, or the calendar's own VTIMEZONE) turned into
// local wall time; all-day events; an UNTIL in UTC beside a floating start. The time is that of
// the first DISPLAY or AUDIO alarm (relative to the start or the end, or at a fixed time), else
// the start's; the other alarms become warnings. The description is SUMMARY, or else the first
// alarm's DESCRIPTION. What Kestrin does not use is kept for a later export. What it cannot keep
// leaves the item out with the reason (see EventRead::problem).
struct EventReadOptions
{
    CodePage codePage = CodePage::Cp1252;               // the data file's: every text must fit it
    QDateTime nowUtc = QDateTime::currentDateTimeUtc(); // stamps entries without DTSTAMP
    // A file or program to open (X-KESTRIN-OPEN) is taken only when the caller allows it: the
    // reminder would open it when it falls due, and a calendar from elsewhere should not be able
    // to start a program unasked. Left out, it is said in the item's notes.
    bool keepFilesToOpen = false;
    // Kestrin's own side file (EventForm::SideFile): its entries are read as written, the time
    // from DTSTART and every alarm a warning, the texts the data file holds (the popup text,
    // sound and file) not at all, and the end date of a rule from X-KESTRIN-UNTIL instead of
    // worked out again.
    bool ownFile = false;
};

struct EventRead
{
    std::unique_ptr<TAlarmInfo> alarm; // null when the item was left out
    QString label;                     // what the item is called: its summary, text or UID
    QString uid;
    QString problem;   // why it was left out
    QStringList notes; // what was taken otherwise than the file has it
    // The file or program to open that was left out, since the caller did not allow it.
    QString openLeftOut;
};

// Every VEVENT and VTODO of a VCALENDAR, in order; changed single occurrences (RECURRENCE-ID)
// are joined to their event: a cancelled one becomes an exception, another leaves the event out.
std::vector<EventRead> readEvents(const IcalComponent &calendar, const LocalZone &local,
                                  const EventReadOptions &options);

// What a VEVENT written for a reminder holds: everything above (an export, a CalDAV resource),
// or for the side file only what the data file does not (no DESCRIPTION, no sound, file or flags,
// no alarm at the time: the warnings' alarms alone), which its reader takes as written.
enum class EventForm
{
    Export,
    SideFile,
};

// The VEVENT of a reminder with its schedule (which gives the UID, rule, warnings and kept
// lines).
void writeEvent(IcalWriter &writer, const TAlarmInfo &alarm, const Schedule &schedule,
                EventForm form = EventForm::Export);
void beginCalendar(IcalWriter &writer);
void endCalendar(IcalWriter &writer);

// One reminder as a calendar of its own, as a CalDAV resource holds it; made a schedule (a new
// UID) when it has none.
QByteArray reminderToCalendar(const TAlarmInfo &alarm, const QDateTime &nowUtc);
// The one event or task of such a calendar; a problem when it holds none, or more than one.
EventRead reminderFromCalendar(QByteArrayView text, const LocalZone &local,
                               const EventReadOptions &options);

// The fields of two reminders that differ, by name ("Description", "AlarmTime", ..., "Enabled",
// then "UID", "Rule", "Exceptions", "Warnings", "Kept"), for a field-by-field merge.
QStringList differingFields(const TAlarmInfo &a, const TAlarmInfo &b);

} // namespace kestrin
