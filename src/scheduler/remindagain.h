#pragma once

#include "alarminfo.h"
#include "sortedlist.h"

#include <memory>

namespace kestrin {

// A reminder waiting to be presented again, with its own copy of the reminder.
class TRemindAgain
{
public:
    qint32 MinutesLeft = 0;
    std::unique_ptr<TAlarmInfo> Reminder;
};

// The remind-again list, keyed by the copy's description. Never stored.
using TRemindAgainList = TSortedList<TRemindAgain>;

} // namespace kestrin
