// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarmlist.h"
#include "store/remindagain.h"
#include "store/reminderstore.h"

namespace kestrin {

// The program-wide state that start-up creates: the two lists, the data file (with the data
// directory) and the two running warning flags. Owned by the main window, passed by reference.
struct AppState
{
    explicit AppState(const KeyCollator &collator = KeyCollator())
        : alarms(collator), remindAgain(collator)
    {
    }

    TAlarmList alarms;
    TRemindAgainList remindAgain;
    ReminderStore store;
    bool ObsoleteWarn = true;
    bool DeleteWarn = true;
};

} // namespace kestrin
