// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/duerules.h"

#include "store/datetimevalue.h"

namespace kestrin {

DayParts DayParts::of(const QDate &date)
{
    return ofNumber(dateTimeEpoch().daysTo(date));
}

// The month and day are read straight from the number; QDate is asked only when dayNumberToDate
// returns false. The year is dropped because no rule compares it.
DayParts DayParts::ofNumber(qint64 number)
{
    DayParts d;
    d.number = number;
    // The epoch, 30 December 1899, was a Saturday.
    d.weekday = static_cast<int>(((number % 7) + 7 + 5) % 7) + 1;
    int year = 0;
    if (!dayNumberToDate(number, year, d.month, d.day)) {
        const QDate date = dateTimeEpoch().addDays(number);
        d.day = date.day();
        d.month = date.month();
    }
    return d;
}

DueParts DueParts::of(const TAlarmInfo &alarm)
{
    DueParts p;
    p.frequency = alarm.Frequency;
    p.enabled = alarm.Enabled;
    p.foreverOn = alarm.Forever;
    p.deleteAfterLast = alarm.DeleteAfterLast;
    // The start is taken apart in full because the repeating rules compare its weekday, day and
    // month; the until date is only compared by number.
    p.start = DayParts::ofNumber(valueToDayNumber(alarm.StartDate));
    p.until = valueToDayNumber(alarm.UntilDate);
    return p;
}

bool dayMatches(qint32 frequency, const QDate &startDate, const QDate &today)
{
    return dayMatches(frequency, DayParts::of(startDate), DayParts::of(today));
}

// Does not check that today is on or after the start; decideDue rules out earlier days before it
// calls this.
bool dayMatches(qint32 frequency, const DayParts &start, const DayParts &today)
{
    switch (frequency) {
    case FreqDaily:
        return true;
    case FreqWeekly:
        return start.weekday == today.weekday;
    case FreqMonthly:
        // No moving to the month's last day: a start on the 31st skips shorter months.
        return start.day == today.day;
    // A start on 29 February matches only in leap years.
    case FreqAnnually:
        return start.day == today.day && start.month == today.month;
    default:
        return false;
    }
}

DueDecision decideDue(const TAlarmInfo &alarm, const QDate &today)
{
    return decideDue(DueParts::of(alarm), DayParts::of(today));
}

DueDecision decideDue(const DueParts &alarm, const DayParts &today)
{
    DueDecision d;
    const qint64 start = alarm.start.number;
    if (alarm.frequency == FreqOnce) {
        if (today.number == start) {
            // Being disabled only holds back the popup; removal is decided without looking at it.
            d.present = alarm.enabled;
            d.remove = alarm.deleteAfterLast;
        } else if (today.number > start) {
            // Its minute was missed on its day; it can never come back.
            d.remove = alarm.deleteAfterLast;
        }
        return d;
    }
    if (!isValidFrequency(alarm.frequency) || today.number < start)
        return d;

    // The starting day counts even when the until date lies before it: start 100 and until 90
    // still presents on day 100, and removes then unless foreverOn is set.
    if (today.number == start) {
        d.present = alarm.enabled;
        d.remove = !alarm.foreverOn && alarm.until <= today.number;
    } else if (dayMatches(alarm.frequency, alarm.start, today)) {
        // The until day itself is included, and removal waits for the next matching day: weekly
        // from 100 until 107 presents on 107 and removes on 114.
        if (alarm.foreverOn || alarm.until >= today.number)
            d.present = alarm.enabled;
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
    // With a start before the until day and a time of 09:00, this is false at 08:59 on the until
    // day, true at 09:01 and true all the next day. A start still to come never matches.
    return (start == today && at < now && until <= today) || (start < today && until < today) ||
           (start < today && until == today && at < now);
}

} // namespace kestrin
