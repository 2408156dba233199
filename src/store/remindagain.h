// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"
#include "store/sortedlist.h"

#include <QDateTime>
#include <memory>

namespace kestrin {

// A reminder waiting to be presented again, with its own copy of the reminder.
class TRemindAgain
{
public:
    qint32 MinutesLeft = 0;
    std::unique_ptr<TAlarmInfo> Reminder;
    // For a warning put off: the occurrence it warns of, which it is never presented at or
    // after. Invalid for a reminder's own popup put off.
    QDateTime WarningOf;

    // Expires when this entry is released. Whoever keeps a pointer to the entry across a modal
    // loop checks it first, since a new entry may since have been given the same address.
    std::weak_ptr<const void> lifetime() const { return m_lifetime; }

private:
    std::shared_ptr<const int> m_lifetime = std::make_shared<const int>(0);
};

// The remind-again list, keyed by the copy's description. Never stored.
using TRemindAgainList = TSortedList<TRemindAgain>;

} // namespace kestrin
