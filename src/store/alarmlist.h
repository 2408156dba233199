#pragma once

#include "alarminfo.h"
#include "sortedlist.h"

namespace kestrin {

// The reminder list: reminders keyed by description.
using TAlarmList = TSortedList<TAlarmInfo>;

// Adds a reminder under its own description; returns its position.
inline int addAlarm(TAlarmList &list, std::unique_ptr<TAlarmInfo> alarm)
{
    const QString key = alarm->Description;
    return list.Add(key, std::move(alarm));
}

} // namespace kestrin
