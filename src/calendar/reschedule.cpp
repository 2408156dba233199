// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/reschedule.h"

#include "calendar/projection.h"
#include "calendar/schedule.h"
#include "store/alarminfo.h"

#include <algorithm>

namespace kestrin {

// Puts an edited repeat and its warnings into a reminder in a fixed order: the rule is settled
// into the reminder's own date, time and frequency fields, the warnings are put in order, and then
// both are compared with the schedule in place. A schedule is not edited where it stands; a new
// one is made from parts and takes its place.
QList<int> warningsOf(const TAlarmInfo &alarm)
{
    return alarm.schedule ? alarm.schedule->warnings() : QList<int>();
}

bool applySchedule(TAlarmInfo &alarm, const std::optional<RecurrenceRule> &rule,
                   const QList<int> &warnings, const QDateTime &nowUtc)
{
    std::optional<RecurrenceRule> kept;
    if (rule) {
        const WallTime start =
            firstOwnOccurrence(*rule, valueToDate(alarm.StartDate), valueToTime(alarm.AlarmTime));
        if (!start.isValid())
            return false;
        // Reads the old UntilDate, so it has to come before the assignments below, which overwrite
        // it.
        const RuleFields fields = fieldsForRule(*rule, start, alarm.UntilDate);
        alarm.StartDate = dateToValue(start.date());
        alarm.AlarmTime = timeToValue(start.time());
        alarm.Frequency = fields.frequency;
        alarm.Forever = fields.endless;
        alarm.UntilDate = fields.untilDate;
        kept = fields.rule;
    }

    // The comparison further down is by list, so order and repeats must not count: 30, 10, 0, 30
    // becomes 10, 30.
    QList<int> wanted = warnings;
    wanted.removeIf([](int minutes) { return minutes <= 0; });
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());

    const Schedule *old = alarm.schedule.get();
    if (!old) {
        if (!kept && wanted.isEmpty())
            return true;
        Schedule::Parts parts;
        parts.uid = Schedule::newUid();
        parts.rule = kept;
        parts.warnings = wanted;
        parts.stamp = QDateTime::fromSecsSinceEpoch(nowUtc.toSecsSinceEpoch(), Qt::UTC);
        alarm.schedule = Schedule::make(std::move(parts));
        return true;
    }
    Schedule::Parts parts = old->parts();
    // No rule on both sides also counts as the same rule.
    const bool sameRule = parts.rule == kept;
    if (sameRule && parts.warnings == wanted)
        return true;
    if (!sameRule)
        parts.exceptions.clear(); // days of another rule
    parts.rule = kept;
    parts.warnings = wanted;
    parts.stamp = QDateTime::fromSecsSinceEpoch(nowUtc.toSecsSinceEpoch(), Qt::UTC);
    alarm.schedule = Schedule::make(std::move(parts));
    return true;
}

} // namespace kestrin
