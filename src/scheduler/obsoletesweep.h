// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <QDateTime>
#include <functional>

namespace kestrin {

class DueTracker;

// The question asked about an obsolete reminder.
QString ObsoleteQuestion(const QString &description);

// The start-up sweep (nothing when ObsoleteWarn is off): asks about every reminder that can no
// longer fall due (once each) and deletes those the user gives up, saving and refreshing after each
// deletion. ask shows the question and returns true for Yes; the event loop may run inside it.
// A reminder that follows its schedule can no longer fall due when tracker finds no occurrence
// after now; it is asked about, as a repeating reminder is, only with DeleteAfterLast. tracker:
// null for one of this call's own.
void CheckObsoleteAlarms(AppState &state, const QDateTime &now,
                         const std::function<bool(const QString &question)> &ask,
                         ListChanges &changes, const DueTracker *tracker = nullptr);

} // namespace kestrin
