// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reminders with the rules people ask for, for the calendar benchmarks and for data files with
// a calendar file beside them (kestrin_gendata --rules).

#include "benchdata.h"
#include "calendar/projection.h"
#include "calendar/schedule.h"

#include <random>

namespace kestrin::bench {

// The rules people ask for, with warnings on some and an exception now and then.
inline void giveRule(TAlarmInfo &a, std::mt19937 &rng)
{
    static const char *const rules[] = {
        "FREQ=WEEKLY;BYDAY=MO,WE,FR",
        "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR",
        "FREQ=MONTHLY;BYDAY=-1FR",
        "FREQ=MONTHLY;BYDAY=1MO",
        "FREQ=DAILY;INTERVAL=2",
        "FREQ=DAILY;INTERVAL=3",
        "FREQ=DAILY;BYHOUR=8,12,18",
        "FREQ=MONTHLY;BYMONTHDAY=-1",
        "FREQ=YEARLY;BYMONTH=3,9;BYDAY=1MO",
        "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;COUNT=200",
        "FREQ=WEEKLY;BYDAY=SA;UNTIL=20301231T235959",
    };
    const RecurrenceRule rule =
        RecurrenceRule::parse(QString::fromLatin1(rules[rng() % std::size(rules)]), nullptr)->rule;
    const WallTime anchor(valueToDate(a.StartDate), valueToTime(a.AlarmTime));
    const RuleFields f = fieldsForRule(rule, anchor, a.UntilDate);
    a.Frequency = f.frequency;
    a.Forever = f.endless;
    a.UntilDate = f.untilDate;
    Schedule::Parts parts;
    parts.uid = Schedule::newUid();
    parts.rule = f.rule;
    if (rng() % 3 == 0)
        parts.warnings = {15};
    if (rng() % 10 == 0)
        parts.warnings << 60 << 1440;
    if (rng() % 10 == 0) {
        // A day a month on, where the rule still has one.
        const WallTime skipped = RuleExpansion(rule, anchor).firstFrom(anchor.addSecs(86400 * 30));
        if (skipped.isValid())
            parts.exceptions = {skipped};
    }
    parts.stamp = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    a.schedule = Schedule::make(parts);
}

inline void fillWithRules(TAlarmList &list, int n, const QDate &firstStart = QDate(2022, 1, 1))
{
    fillBenchList(list, n, firstStart);
    std::mt19937 rng(4242u + static_cast<unsigned>(n));
    for (int i = 0; i < list.Count(); ++i)
        giveRule(*list.editAside(i), rng);
}

} // namespace kestrin::bench
