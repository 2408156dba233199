// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"

#include <QDate>
#include <QTime>

namespace kestrin {

// What the minute tick does with one reminder whose hour and minute are the tick's.
struct DueDecision
{
    bool present = false; // show it (only when Enabled)
    bool remove = false;  // delete it afterwards (after the popup, when there is one)
    friend bool operator==(const DueDecision &, const DueDecision &) = default;
};

// Whether the day matches a repeating frequency (Daily, Weekly, Monthly, Annually).
bool dayMatches(qint32 frequency, const QDate &startDate, const QDate &today);

// The rule of the reminder's frequency for today, given that its hour and minute are now.
DueDecision decideDue(const TAlarmInfo &alarm, const QDate &today);

// Whether the reminder's hour and minute are hour and minute.
bool atMinute(const TAlarmInfo &alarm, int hour, int minute);

// Whether the start-up sweep asks about deleting the reminder (it can no longer fall due, and
// it may be offered: a Once reminder always, a repeating one only with DeleteAfterLast).
bool askObsolete(const TAlarmInfo &alarm, const QDate &today, const QTime &now);

} // namespace kestrin
