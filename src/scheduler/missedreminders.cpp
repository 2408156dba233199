// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/missedreminders.h"

#include "calendar/duetracker.h"
#include "scheduler/duerules.h"
#include "store/datetimevalue.h"

#include <optional>

namespace kestrin {

WallMinute::WallMinute(const QDate &date, const QTime &time)
    : date(date), time(time.isValid() ? QTime(time.hour(), time.minute()) : QTime())
{
}

WallMinute::WallMinute(const QDateTime &t) : WallMinute(t.date(), t.time()) {}

qint64 WallMinute::index() const
{
    return dateTimeEpoch().daysTo(date) * 1440 + time.hour() * 60 + time.minute();
}

WallMinute WallMinute::fromIndex(qint64 index)
{
    const qint64 days = index >= 0 ? index / 1440 : (index - 1439) / 1440;
    const int ofDay = static_cast<int>(index - days * 1440);
    return WallMinute(dateTimeEpoch().addDays(days), QTime(ofDay / 60, ofDay % 60));
}

QTimeZone clockZoneOf(const QDateTime &t)
{
    switch (t.timeSpec()) {
    case Qt::LocalTime:
        return QTimeZone();
    case Qt::UTC:
        return QTimeZone::utc();
    case Qt::OffsetFromUTC:
        return QTimeZone(t.offsetFromUtc());
    case Qt::TimeZone:
        return t.timeZone();
    }
    return QTimeZone();
}

MinuteRange::MinuteRange(const QDateTime &first, const QDateTime &last)
    : first(first), last(last), zone(clockZoneOf(last))
{
}

QDateTime MinuteRange::instantOf(const WallMinute &minute) const
{
    const QDateTime t = zone.isValid() ? QDateTime(minute.date, minute.time, zone)
                                       : QDateTime(minute.date, minute.time);
    if (t.isValid() || !minute.isValid())
        return t;
    // Skipped by the clock: the offset of the day before is the one before the change.
    const QDateTime dayBefore = zone.isValid()
                                    ? QDateTime(minute.date.addDays(-1), minute.time, zone)
                                    : QDateTime(minute.date.addDays(-1), minute.time);
    const QDateTime instant =
        QDateTime(minute.date, minute.time, Qt::UTC).addSecs(-dayBefore.offsetFromUtc());
    return zone.isValid() ? instant.toTimeZone(zone) : instant.toLocalTime();
}

QDateTime minuteOf(const QDateTime &t)
{
    // Subtracting keeps the instant's own offset, where setting the time would pick the first of
    // two readings that the clock shows twice.
    const QTime time = t.time();
    return t.addMSecs(-(time.second() * 1000LL + time.msec()));
}

MissedOutcome findMissed(const TAlarmList &list, const MinuteRange &range,
                         const DueTracker *tracker)
{
    MissedOutcome out;
    if (!range.first.isValid() || !range.last.isValid())
        return out;
    // Wall-clock readings: a range that starts after it ends (the clock went back) holds nothing.
    const QDate lastDay = range.last.date;
    const QTime lastTime = range.last.time;
    QDate firstDay = range.first.date;
    QTime firstTime = range.first.time;
    if (firstDay < lastDay.addDays(-MaxLookBackDays)) {
        firstDay = lastDay.addDays(-MaxLookBackDays);
        firstTime = lastTime.addSecs(60);
        if (firstTime < lastTime)
            firstDay = firstDay.addDays(1);
    }
    if (firstDay > lastDay || (firstDay == lastDay && firstTime > lastTime))
        return out;

    std::optional<DueTracker> own;
    // The stretch as instants, for the reminders whose occurrences come from their schedules.
    QDateTime fromInstant, toInstant;
    for (int i = 0; i < list.Count(); ++i) {
        const TAlarmInfo &alarm = *list.at(i);
        if (followsSchedule(alarm)) {
            if (!tracker)
                tracker = &own.emplace();
            if (!fromInstant.isValid()) {
                fromInstant = range.instantOf(WallMinute(firstDay, firstTime));
                toInstant = range.instantOf(WallMinute(lastDay, lastTime));
            }
            const DueTracker::Missed missed = tracker->missedBetween(alarm, fromInstant, toInstant);
            if (missed.count == 0)
                continue;
            if (alarm.Enabled)
                out.missed.push_back({alarm, missed.count, missed.last});
            if (alarm.DeleteAfterLast && !tracker->hasOccurrenceAfter(alarm, toInstant.addSecs(59)))
                out.deleted << list.keyAt(i);
            continue;
        }
        if (!isValidFrequency(alarm.Frequency))
            continue;
        const QTime at = valueToTime(alarm.AlarmTime);
        const QTime minute(at.hour(), at.minute());
        QDate day = minute < firstTime ? firstDay.addDays(1) : firstDay;
        QDate until = minute > lastTime ? lastDay.addDays(-1) : lastDay;
        // Nothing happens to a reminder before its starting date.
        const QDate start = valueToDate(alarm.StartDate);
        if (day < start)
            day = start;
        int count = 0;
        QDate lastDue;
        bool deleted = false;
        for (; day <= until; day = day.addDays(1)) {
            const DueDecision due = decideDue(alarm, day);
            if (due.present) {
                ++count;
                lastDue = day;
            }
            if (due.remove) {
                deleted = true;
                break;
            }
            // A Once reminder has nothing more to come after its day, unless it deletes itself.
            if (alarm.Frequency == FreqOnce && day >= start && !alarm.DeleteAfterLast)
                break;
        }
        if (count > 0)
            out.missed.push_back({alarm, count, range.instantOf(WallMinute(lastDue, minute))});
        if (deleted)
            out.deleted << list.keyAt(i);
    }
    return out;
}

std::optional<MinuteRange> startupGap(const std::optional<QDateTime> &last, const QDateTime &now)
{
    const QDateTime start = minuteOf(now);
    // A LastCheck at or after the start comes from a clock that has since been set back.
    if (!last || *last >= start)
        return std::nullopt;
    const QTimeZone zone = clockZoneOf(start);
    // The reading after LastCheck's own, not the reading of the instant after it: the clock may
    // have skipped readings there, or may show the following ones twice.
    const QDateTime lastHere = zone.isValid() ? last->toTimeZone(zone) : last->toLocalTime();
    WallMinute first = WallMinute(lastHere).addMinutes(1);
    const WallMinute earliest(start.date().addDays(-MaxLookBackDays), start.time());
    if (first < earliest)
        first = earliest;
    return MinuteRange{first, WallMinute(start), zone};
}

} // namespace kestrin
