// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <QDateTime>

namespace kestrin {

// The minutes offered by the popup, by position of the chosen entry.
constexpr int RemindAgainChoices = 8;
// Throws std::out_of_range for a position outside 0 .. RemindAgainChoices - 1.
int RemindAgainMinutes(int position);

// Queues a copy of reminder to be presented again after minutes ticks; its Enabled is set.
// An entry with the same description (case ignored) is replaced.
void QueueRemindAgain(TRemindAgainList &list, const TAlarmInfo &reminder, int minutes);

// Position of the entry holding exactly this object, or -1 once it has been released (also when
// a new entry now has its address). lifetime is the entry's lifetime(), taken while it was known
// to be alive.
int IndexOfRemindAgain(const TRemindAgainList &list, const TRemindAgain *entry,
                       const std::weak_ptr<const void> &lifetime);

// Re-arms the entry holding exactly this object; false when it has left the list meanwhile,
// also when a new entry now has its address (see IndexOfRemindAgain).
bool RearmRemindAgain(TRemindAgainList &list, const TRemindAgain *entry,
                      const std::weak_ptr<const void> &lifetime, int minutes);

// The remind-again tick: counts every entry down and presents those that are due; an entry whose
// popup closes without a choice leaves the list. With MaxOpenPopups popups open, a due entry goes
// to overflow (when there is one) and leaves the list: it can be shown again from there.
void runRemindAgainCheck(AppState &state, AlarmPresenter &presenter, MissedList *overflow = nullptr,
                         const QDateTime &now = QDateTime());

} // namespace kestrin
