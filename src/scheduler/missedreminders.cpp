// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/missedreminders.h"

#include "scheduler/duerules.h"

#include <QTimeZone>

namespace kestrin {

QDateTime minuteOf(const QDateTime &t)
{
    const QTime time = t.time();
    QDateTime m = t;
    m.setTime(QTime(time.hour(), time.minute()));
    return m;
}

MissedOutcome findMissed(const TAlarmList &list, const MinuteRange &range)
{
    MissedOutcome out;
    if (!range.first.isValid() || !range.last.isValid())
        return out;
    // Wall-clock readings: a range that starts after it ends (the clock went back) holds nothing.
    const QDate lastDay = range.last.date();
    const QTime lastTime = range.last.time();
    QDate firstDay = range.first.date();
    QTime firstTime = range.first.time();
    if (firstDay < lastDay.addDays(-MaxLookBackDays)) {
        firstDay = lastDay.addDays(-MaxLookBackDays);
        firstTime = lastTime.addSecs(60);
        if (firstTime < lastTime)
            firstDay = firstDay.addDays(1);
    }
    if (firstDay > lastDay || (firstDay == lastDay && firstTime > lastTime))
        return out;

    for (int i = 0; i < list.Count(); ++i) {
        const TAlarmInfo &alarm = *list.at(i);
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
        if (count > 0) {
            QDateTime when = range.last; // keeps the range's time zone
            when.setDate(lastDue);
            when.setTime(minute);
            out.missed.push_back({alarm, count, when});
        }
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
    const QDateTime next = last->addSecs(60);
    QDateTime first =
        start.timeSpec() == Qt::LocalTime ? next.toLocalTime() : next.toTimeZone(start.timeZone());
    const QDateTime earliest = start.addDays(-MaxLookBackDays);
    if (first < earliest)
        first = earliest;
    return MinuteRange{first, start};
}

} // namespace kestrin
