// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <QDateTime>

namespace kestrin {

class DueTracker;

// The due check for one wall-clock minute: presents every reminder due in it, in list order, and
// deletes those whose last activation has passed (saving and refreshing after each deletion).
// A reminder that follows its schedule (a rule beyond the five kinds, or exceptions) is due when
// tracker says so, and is deleted after its last occurrence when DeleteAfterLast is set; its
// warnings of the minute are presented after it. The others keep the due rules of their kind.
// Positions are found again by key after every popup and deletion, so nested ticks that change
// the list never make it use a position outside the list, skip a reminder or examine one twice.
// With MaxOpenPopups popups open, a due reminder goes to overflow (when there is one) instead,
// and a warning is left out (its reminder still comes).
// tracker: the program's one (it keeps the next occurrences in the schedules); null: one of
// this call's own. Returns how many reminders it presented, listed or deleted.
int runDueCheck(AppState &state, const QDateTime &minute, AlarmPresenter &presenter,
                ListChanges &changes, MissedList *overflow = nullptr,
                const DueTracker *tracker = nullptr);

} // namespace kestrin
