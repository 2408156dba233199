// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/recurrencerule.h"
#include "calendar/walltime.h"
#include "store/datetimevalue.h"

#include <optional>

namespace kestrin {

// What the data file holds for a reminder with a rule: a plain kind, Forever and UntilDate,
// beside the anchor as its StartDate and AlarmTime.
struct PlainFields
{
    qint32 frequency = 0;
    bool endless = true;
    QDate untilDate; // set when endless is false
    friend bool operator==(const PlainFields &, const PlainFields &) = default;
};

// The plain kind a rule is by its parts alone (see plainEquivalent), and the nearest plain kind
// by its parts alone (see projectRule): neither expands the rule.
std::optional<qint32> plainKindOf(const RecurrenceRule &rule, const WallTime &anchor);
qint32 nearestKindOf(const RecurrenceRule &rule, const WallTime &anchor);

// The plain kind that gives exactly the occurrences of the rule from anchor, when there is one:
// FREQ=DAILY, WEEKLY, MONTHLY or YEARLY with INTERVAL 1 and no part beyond the anchor's own
// weekday, day and month (and time), with COUNT or UNTIL as an end date; and any rule that gives
// the anchor alone, as Once. A reminder with such a rule needs no rule of its own.
std::optional<PlainFields> plainEquivalent(const RecurrenceRule &rule, const WallTime &anchor);

// The nearest plain kind that falls due on every day the rule does (so that a program that
// reads only the data file misses none of its days): Annually when every occurrence is on the
// anchor's day and month, else Monthly when on its day of the month, else Weekly when on its
// weekday, else Daily. An end (COUNT or UNTIL) gives the date of the last occurrence as
// UntilDate. What no plain kind can say: several times a day (the data file holds the first
// time), and exceptions (the data file falls due on them too).
PlainFields projectRule(const RecurrenceRule &rule, const WallTime &anchor);

// The fields a reminder with anchor and this rule keeps: the plain equivalent and no rule when
// there is one, else the projection and the rule. An endless rule leaves the reminder's
// UntilDate as it was (currentUntil), as the data file keeps one for every reminder.
struct RuleFields
{
    qint32 frequency = 0;
    bool endless = true;
    TDateTime untilDate = 0;
    std::optional<RecurrenceRule> rule; // set when the rule goes beyond the plain kinds
};
RuleFields fieldsForRule(const RecurrenceRule &rule, const WallTime &anchor,
                         TDateTime currentUntil);

// Where a reminder that follows rule from the day from starts: the rule's first occurrence on or
// after that day, at time, or at the first of the rule's own times of day (BYHOUR, BYMINUTE)
// where it names them. A reminder's start always counts as an occurrence, so a rule built from
// a day it does not fall on (every Monday, from a Tuesday) starts on the first day it does.
// Invalid when the rule gives nothing from there.
WallTime firstOwnOccurrence(const RecurrenceRule &rule, const QDate &from, const QTime &time);

} // namespace kestrin
