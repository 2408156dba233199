// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarmlist.h"

#include <QDateTime>
#include <QStringList>
#include <optional>
#include <vector>

namespace kestrin {

// How far back a catch-up looks, however long the minutes went unexamined.
constexpr int MaxLookBackDays = 31;

// Wall-clock minutes that were not examined, first and last included, seconds zero.
struct MinuteRange
{
    QDateTime first;
    QDateTime last;
    friend bool operator==(const MinuteRange &, const MinuteRange &) = default;
};

// A reminder that fell due in minutes nobody examined: a copy (the reminder may since have been
// deleted by its own rules), how often it fell due and the last time it did.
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
// The list is not changed. A range longer than MaxLookBackDays keeps only its last days.
MissedOutcome findMissed(const TAlarmList &list, const MinuteRange &range);

// The minutes to catch up at start-up: from just after LastCheck to the start minute. Nothing when
// LastCheck is missing, unreadable or not before the start minute; at most MaxLookBackDays.
std::optional<MinuteRange> startupGap(const std::optional<QDateTime> &lastCheck,
                                      const QDateTime &now);

// The minute a time falls in, seconds and milliseconds zero.
QDateTime minuteOf(const QDateTime &t);

} // namespace kestrin
