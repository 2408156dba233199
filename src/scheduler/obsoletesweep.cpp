// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/obsoletesweep.h"

#include "calendar/duetracker.h"
#include "scheduler/duerules.h"

#include <optional>

namespace kestrin {

// Walks the reminder list once in key order, asks about each obsolete entry and removes those
// confirmed. One clock reading serves the whole walk, while positions are looked up afresh after
// every question.
QString ObsoleteQuestion(const QString &description)
{
    return QStringLiteral("Alarm \"%1\" is obsolete and out of date. Delete?").arg(description);
}

void CheckObsoleteAlarms(AppState &state, const QDateTime &now,
                         const std::function<bool(const QString &question)> &ask,
                         ListChanges &changes, const DueTracker *tracker)
{
    if (!state.ObsoleteWarn)
        return;
    std::optional<DueTracker> own;
    // The tracker made here lives in own, which keeps the pointer valid until the function
    // returns.
    if (!tracker)
        tracker = &own.emplace();
    const QDate today = now.date();
    const QTime timeOfDay = now.time();
    const qint64 nowMsecs = now.toMSecsSinceEpoch();
    const auto obsolete = [&](const TAlarmInfo &alarm) {
        if (!followsSchedule(alarm))
            return askObsolete(alarm, today, timeOfDay);
        // The flags are tested first, so a repeating reminder without DeleteAfterLast never
        // reaches the tracker.
        return (alarm.Frequency == FreqOnce || alarm.DeleteAfterLast) &&
               !tracker->hasOccurrenceAfter(alarm, nowMsecs);
    };
    TAlarmList &list = state.alarms;

    int i = 0;
    while (i < list.Count()) {
        const TAlarmInfo &alarm = *list.at(i);
        if (!obsolete(alarm)) {
            ++i;
            continue;
        }
        // A tick inside the question's event loop may delete reminders and reload the list:
        // the answer applies to the reminder named, found again by its key.
        const QString key = list.keyAt(i);
        if (ask(ObsoleteQuestion(alarm.Description))) {
            const int at = list.Find(key);
            if (at >= 0) {
                list.Remove(at);
                changes.saveAndRefresh();
            }
        }
        // Moves past key whether the entry stayed or went: with A, B, C and B removed at 1, i is 1
        // again and C comes next.
        i = list.UpperBound(key);
    }
}

} // namespace kestrin
