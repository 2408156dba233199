// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"

#include <QDate>
#include <QTime>

namespace kestrin {

// What the minute tick does with one reminder whose hour and minute are the tick's.
struct DueDecision
{
    bool present = false; // show it (only when Enabled)
    bool remove = false;  // delete it afterwards (after the popup, when there is one)
    friend bool operator==(const DueDecision &, const DueDecision &) = default;
};

// A day as the rules read it: its number (days since the date-time epoch), its weekday (Monday 1
// to Sunday 7), its day of the month and its month. Taken apart once, a catch-up over a month of
// days and thousands of reminders asks the calendar once per day, not once per reminder and day.
struct DayParts
{
    qint64 number = 0;
    int weekday = 0;
    int day = 0;
    int month = 0;

    static DayParts of(const QDate &date);
    static DayParts ofNumber(qint64 number);
};

// What the rules read of a reminder, taken apart once.
struct DueParts
{
    qint32 frequency = FreqOnce;
    bool enabled = false;
    bool foreverOn = false;
    bool deleteAfterLast = false;
    DayParts start;
    qint64 until = 0; // the day number of UntilDate

    static DueParts of(const TAlarmInfo &alarm);
};

// Whether the day matches a repeating frequency (Daily, Weekly, Monthly, Annually).
bool dayMatches(qint32 frequency, const QDate &startDate, const QDate &today);
bool dayMatches(qint32 frequency, const DayParts &start, const DayParts &today);

// The rule of the reminder's frequency for today, given that its hour and minute are now.
DueDecision decideDue(const TAlarmInfo &alarm, const QDate &today);
DueDecision decideDue(const DueParts &alarm, const DayParts &today);

// Whether the reminder's hour and minute are hour and minute.
bool atMinute(const TAlarmInfo &alarm, int hour, int minute);

// Whether the start-up sweep asks about deleting the reminder (it can no longer fall due, and
// it may be offered: a Once reminder always, a repeating one only with DeleteAfterLast).
bool askObsolete(const TAlarmInfo &alarm, const QDate &today, const QTime &now);

} // namespace kestrin
