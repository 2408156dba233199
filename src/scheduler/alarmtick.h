// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <QDateTime>

namespace kestrin {

// The due check for one wall-clock minute: presents every reminder due in it, in list order, and
// deletes those whose last activation has passed (saving and refreshing after each deletion).
// Positions are found again by key after every popup and deletion, so nested ticks that change
// the list never make it use a position outside the list, skip a reminder or examine one twice.
// With MaxOpenPopups popups open, a due reminder goes to overflow (when there is one) instead.
// Returns how many reminders it presented, listed or deleted.
int runDueCheck(AppState &state, const QDateTime &minute, AlarmPresenter &presenter,
                ListChanges &changes, MissedList *overflow = nullptr);

} // namespace kestrin
