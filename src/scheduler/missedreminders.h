// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarmlist.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <optional>
#include <vector>

namespace kestrin {

class DueTracker;

// How far back a catch-up looks, however long the minutes went unexamined.
constexpr int MaxLookBackDays = 31;

// A minute as the wall clock reads it: a date and a time of day, seconds zero. Unlike a QDateTime
// it can name a reading the clock never showed, such as one in the hour skipped when daylight
// saving begins.
struct WallMinute
{
    QDate date;
    QTime time;

    WallMinute() = default;
    WallMinute(const QDate &date, const QTime &time);
    // The reading of t, seconds dropped.
    WallMinute(const QDateTime &t);

    bool isValid() const { return date.isValid() && time.isValid(); }
    // Minutes since the date-time epoch by this reading.
    qint64 index() const;
    static WallMinute fromIndex(qint64 index);
    WallMinute addMinutes(qint64 minutes) const { return fromIndex(index() + minutes); }

    friend bool operator==(const WallMinute &a, const WallMinute &b)
    {
        return a.isValid() == b.isValid() && (!a.isValid() || a.index() == b.index());
    }
    friend bool operator<(const WallMinute &a, const WallMinute &b)
    {
        return a.index() < b.index();
    }
};

// Wall-clock minutes that were not examined, first and last included.
struct MinuteRange
{
    WallMinute first;
    WallMinute last;
    // The clock the readings are of: this time zone, or local time when it is not valid.
    QTimeZone zone;

    MinuteRange() = default;
    MinuteRange(const WallMinute &first, const WallMinute &last, const QTimeZone &zone = {})
        : first(first), last(last), zone(zone)
    {
    }
    // The readings of two times, on the clock of last.
    MinuteRange(const QDateTime &first, const QDateTime &last);

    // The instant a reading of this clock stands for. A reading the clock skipped (the change to
    // daylight saving) is read by the offset before the change: with the clock going from 02:00
    // to 03:00, 02:30 is the instant the clock after the change calls 03:30.
    QDateTime instantOf(const WallMinute &minute) const;

    friend bool operator==(const MinuteRange &a, const MinuteRange &b)
    {
        return a.first == b.first && a.last == b.last;
    }
};

// The zone of t's clock for MinuteRange: not valid for local time.
QTimeZone clockZoneOf(const QDateTime &t);

// A reminder that fell due in minutes nobody examined: a copy (the reminder may since have been
// deleted by its own rules), how often it fell due and the last time it did (an instant, in UTC
// or on the clock it was read from: whoever shows it converts it to the user's clock).
struct MissedReminder
{
    TAlarmInfo alarm;
    int count = 0;
    QDateTime lastDue;
};

struct MissedOutcome
{
    std::vector<MissedReminder> missed; // in list order
    QStringList deleted;                // keys of the reminders the due rules delete
};

// Applies the due rules to every minute of range as the minute check would have, a day at a time
// per reminder rather than a minute at a time: what would have been presented, and what deleted.
// A reminder that follows its schedule counts the occurrences tracker finds in the range, and is
// deleted when DeleteAfterLast is set and its last occurrence was among them. Warnings are not
// listed: the reminder they warn of is. The list is not changed. A range longer than
// MaxLookBackDays keeps only its last days. tracker: null for one of this call's own.
MissedOutcome findMissed(const TAlarmList &list, const MinuteRange &range,
                         const DueTracker *tracker = nullptr);

// The minutes to catch up at start-up: from the wall-clock minute after LastCheck to the start
// minute (so the hour skipped when daylight saving began is in it, and the hour repeated when it
// ended is not again). Nothing when LastCheck is missing, unreadable or not before the start
// minute; at most MaxLookBackDays.
std::optional<MinuteRange> startupGap(const std::optional<QDateTime> &lastCheck,
                                      const QDateTime &now);

// The minute a time falls in, seconds and milliseconds zero; the same instant's minute also in the
// hour that the end of daylight saving repeats.
QDateTime minuteOf(const QDateTime &t);

} // namespace kestrin
