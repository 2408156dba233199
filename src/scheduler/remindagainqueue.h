// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "scheduler/missedreminders.h"
#include "store/appstate.h"
#include "store/remindagainfile.h"

#include <QDateTime>
#include <QLocale>
#include <vector>

namespace kestrin {

// The minutes offered by the popup, by position of the chosen entry.
constexpr int RemindAgainChoices = 8;
// Throws std::out_of_range for a position outside 0 .. RemindAgainChoices - 1.
int RemindAgainMinutes(int position);

// Queues a copy of reminder to be presented again after minutes ticks; its Enabled is set.
// An entry with the same description (case ignored) is replaced. warningOf: for a warning put
// off, the occurrence it warns of.
void QueueRemindAgain(TRemindAgainList &list, const TAlarmInfo &reminder, int minutes,
                      const QDateTime &warningOf = {});

// Whether a warning put off for minutes, minutes ticks from now, still comes before the
// occurrence it warns of (the tick is up to a minute nearer than the minutes say, never later).
bool comesBefore(const QDateTime &now, int minutes, const QDateTime &occurrence);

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
// popup closes without a choice leaves the list, as does a warning put off whose occurrence has
// come by now (the reminder's own popup says the rest). With MaxOpenPopups popups open, a due entry
// goes to overflow (when there is one) and leaves the list: it can be shown again from there.
void runRemindAgainCheck(AppState &state, AlarmPresenter &presenter, MissedList *overflow = nullptr,
                         const QDateTime &now = QDateTime());

// When each entry comes due, soonest first (by description for the same instant), given when the
// next remind-again tick comes. An entry whose popup is open now (its minutes have run out) comes
// due at the tick that presented it.
std::vector<KeptRemindAgain> keptRemindAgain(const TRemindAgainList &list,
                                             const QDateTime &nextTick);

// Puts kept entries back into the queue after a start: one still to come gets the minutes to the
// first tick at or after its time (ticks come every minute from nextTick); one whose time passed
// while the program was not running is returned as missed (due once, then), unless it passed more
// than MaxLookBackDays ago. An entry whose description is queued already (put off in this run,
// which is newer) is left out, and so is a warning put off whose time has passed (its reminder is
// still to come, or is listed itself).
std::vector<MissedReminder> restoreRemindAgain(TRemindAgainList &list,
                                               const std::vector<KeptRemindAgain> &kept,
                                               const QDateTime &now, const QDateTime &nextTick);

// "Dentist again at 10:45": an entry still to come, with the date too when it is not today's.
QString pendingAgainText(const KeptRemindAgain &entry, const QDateTime &now,
                         const QLocale &locale = QLocale());

} // namespace kestrin
