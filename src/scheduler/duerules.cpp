// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/duerules.h"

namespace kestrin {

bool dayMatches(qint32 frequency, const QDate &startDate, const QDate &today)
{
    switch (frequency) {
    case FreqDaily:
        return true;
    case FreqWeekly:
        return startDate.dayOfWeek() == today.dayOfWeek();
    case FreqMonthly:
        // No moving to the month's last day: a start on the 31st skips shorter months.
        return startDate.day() == today.day();
    case FreqAnnually:
        return startDate.day() == today.day() && startDate.month() == today.month();
    default:
        return false;
    }
}

DueDecision decideDue(const TAlarmInfo &alarm, const QDate &today)
{
    DueDecision d;
    const QDate start = valueToDate(alarm.StartDate);
    if (alarm.Frequency == FreqOnce) {
        if (today == start) {
            d.present = alarm.Enabled;
            d.remove = alarm.DeleteAfterLast;
        } else if (today > start) {
            // Its minute was missed on its day; it can never come back.
            d.remove = alarm.DeleteAfterLast;
        }
        return d;
    }
    if (!isValidFrequency(alarm.Frequency) || today < start)
        return d;

    const QDate until = valueToDate(alarm.UntilDate);
    if (today == start) {
        d.present = alarm.Enabled;
        d.remove = !alarm.Forever && until <= today;
    } else if (dayMatches(alarm.Frequency, start, today)) {
        if (alarm.Forever || until >= today)
            d.present = alarm.Enabled;
        else
            d.remove = true;
    }
    return d;
}

bool atMinute(const TAlarmInfo &alarm, int hour, int minute)
{
    const QTime t = valueToTime(alarm.AlarmTime);
    return t.hour() == hour && t.minute() == minute;
}

bool askObsolete(const TAlarmInfo &alarm, const QDate &today, const QTime &now)
{
    const QTime at = valueToTime(alarm.AlarmTime);
    const QDate start = valueToDate(alarm.StartDate);
    if (alarm.Frequency == FreqOnce)
        return (start == today && at < now) || start < today;

    if (!isValidFrequency(alarm.Frequency) || alarm.Forever || !alarm.DeleteAfterLast)
        return false;
    const QDate until = valueToDate(alarm.UntilDate);
    return (start == today && at < now && until <= today) || (start < today && until < today) ||
           (start < today && until == today && at < now);
}

} // namespace kestrin
