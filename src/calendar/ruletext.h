// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/recurrencerule.h"
#include "calendar/walltime.h"

#include <QList>
#include <QString>

namespace kestrin {

class TAlarmInfo;

// A repeat rule in plain words, as the Repeat window says it while it is built and as the list
// and the popup show it: "Every Monday, Wednesday and Friday at 09:00, until 31 March 2027".
// anchor is the reminder's first occurrence, which gives what the rule leaves to it (the
// weekday, the day of the month, the time of day). Names are English, as the program's texts are.
QString ruleInWords(const RecurrenceRule &rule, const WallTime &anchor,
                    const QList<WallTime> &exceptions = {});

// The words for a reminder whose schedule has a rule beyond the five kinds; empty for the others,
// which keep the texts of their plain kind.
QString scheduleInWords(const TAlarmInfo &alarm);

// How long until a reminder, as a warning says it: "in 15 minutes", "in 1 hour", "in 2 days",
// "in 1 hour 30 minutes".
QString leadInWords(int minutes);

// "15 minutes", "1 hour", "2 days", "1 hour 30 minutes": a length of time as the warnings list
// shows it.
QString minutesInWords(int minutes);

// "31 March 2027".
QString dateInWords(const QDate &date);

} // namespace kestrin
