// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/alarmtick.h"

#include "scheduler/duerules.h"
#include "scheduler/missedreminders.h"

namespace kestrin {

int runDueCheck(AppState &state, const QDateTime &minute, AlarmPresenter &presenter,
                ListChanges &changes, MissedList *overflow)
{
    const int hour = minute.time().hour();
    const int min = minute.time().minute();
    const QDate today = minute.date();
    TAlarmList &list = state.alarms;

    int done = 0;
    int i = 0;
    while (i < list.Count()) {
        const TAlarmInfo &alarm = *list.at(i);
        if (!atMinute(alarm, hour, min)) {
            ++i;
            continue;
        }
        const DueDecision due = decideDue(alarm, today);
        if (!due.present && !due.remove) {
            ++i;
            continue;
        }

        // From here on the popup's event loop or the reload after a save may rebuild the list,
        // so the reminder is known only by its key.
        const QString key = list.keyAt(i);
        ++done;
        if (due.present) {
            if (overflow && presenter.openPopups() >= MaxOpenPopups)
                overflow->addMissed({MissedReminder{alarm, 1, minute}});
            else
                presenter.ShowAlarm(i, true);
        }
        if (due.remove) {
            const int at = due.present ? list.Find(key) : i;
            if (at >= 0) {
                list.Remove(at);
                changes.saveAndRefresh();
            }
        }
        // Continuing after the key examines each reminder once, even when a failed save's reload
        // brought the deleted one back, and skips none when the list shrank.
        i = list.UpperBound(key);
    }
    return done;
}

} // namespace kestrin
