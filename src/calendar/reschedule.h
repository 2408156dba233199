// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/recurrencerule.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

namespace kestrin {

class TAlarmInfo;

// A reminder given the repeat and warnings a person set (the editor's Repeat window, a
// command): rule, or none for the plain kind its Frequency, Forever and UntilDate say, and
// warnings in minutes before. With a rule, StartDate and AlarmTime move to the rule's first own
// occurrence from StartDate (at AlarmTime, or the rule's first time of day), and Frequency,
// Forever and UntilDate become its projection; a rule that a plain kind says exactly is kept as
// that kind. The schedule keeps its UID and kept lines, and its exceptions while its rule stays
// the same; a reminder without a schedule gets one only where there is something to keep, and
// the very same schedule stays where nothing of it changes. nowUtc stamps a new one. False, and
// the reminder as it was, when the rule gives nothing from StartDate on.
bool applySchedule(TAlarmInfo &alarm, const std::optional<RecurrenceRule> &rule,
                   const QList<int> &warnings, const QDateTime &nowUtc);

// The warnings of a reminder's schedule (none without one).
QList<int> warningsOf(const TAlarmInfo &alarm);

} // namespace kestrin
