// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"
#include "store/sortedlist.h"

namespace kestrin {

// The reminder list: reminders keyed by description.
using TAlarmList = TSortedList<TAlarmInfo>;

// Adds a reminder under its own description; returns its position.
inline int addAlarm(TAlarmList &list, std::unique_ptr<TAlarmInfo> alarm)
{
    const QString key = alarm->Description;
    return list.Add(key, std::move(alarm));
}

// Adds reminders in turn, each under its own description, as addAlarm would one by one.
// settled: as read from a data file, so that a save and a load would give them back as they are.
inline void addAlarms(TAlarmList &list, std::vector<std::unique_ptr<TAlarmInfo>> alarms,
                      bool settled = false)
{
    std::vector<TAlarmList::Entry> items;
    items.reserve(alarms.size());
    for (auto &alarm : alarms) {
        QString key = alarm->Description;
        items.push_back({std::move(key), std::move(alarm)});
    }
    list.AddAll(std::move(items), settled);
}

} // namespace kestrin
