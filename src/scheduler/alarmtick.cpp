// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/alarmtick.h"

#include "calendar/duetracker.h"
#include "calendar/schedule.h"
#include "scheduler/duerules.h"
#include "scheduler/missedreminders.h"

#include <optional>

namespace kestrin {

namespace {

struct Due
{
    DueDecision decision;
    QList<DueTracker::Warning> warnings;
};

// The tracker a call asks, made only when a reminder needs one.
class TrackerAtHand
{
public:
    explicit TrackerAtHand(const DueTracker *given) : m_tracker(given) {}
    const DueTracker &operator*()
    {
        if (!m_tracker)
            m_tracker = &m_own.emplace();
        return *m_tracker;
    }

private:
    const DueTracker *m_tracker;
    std::optional<DueTracker> m_own;
};

Due dueNow(const TAlarmInfo &alarm, TrackerAtHand &trackers, const DueTracker::Minute &minute,
           int hour, int min)
{
    Due due;
    if (!followsSchedule(alarm)) {
        if (atMinute(alarm, hour, min))
            due.decision = decideDue(alarm, minute.dateTime.date());
        // Warnings of a plain reminder come from its schedule all the same.
        if (alarm.schedule && !alarm.schedule->warnings().isEmpty() && alarm.Enabled)
            due.warnings = (*trackers).warningsDue(alarm, minute);
        return due;
    }
    const DueTracker &tracker = *trackers;
    if (tracker.isDue(alarm, minute)) {
        due.decision.present = alarm.Enabled;
        // Its projected fields fall due on more days than it does: only the rule says when the
        // last one has come.
        due.decision.remove = alarm.DeleteAfterLast &&
                              !tracker.hasOccurrenceAfter(alarm, minute.dateTime.addSecs(59));
    }
    if (alarm.Enabled)
        due.warnings = tracker.warningsDue(alarm, minute);
    return due;
}

} // namespace

int runDueCheck(AppState &state, const QDateTime &minute, AlarmPresenter &presenter,
                ListChanges &changes, MissedList *overflow, const DueTracker *tracker)
{
    TrackerAtHand trackers(tracker);
    const DueTracker::Minute at(minute);
    const int hour = minute.time().hour();
    const int min = minute.time().minute();
    TAlarmList &list = state.alarms;

    int done = 0;
    int i = 0;
    while (i < list.Count()) {
        const TAlarmInfo &alarm = *list.at(i);
        const Due due = dueNow(alarm, trackers, at, hour, min);
        if (!due.decision.present && !due.decision.remove && due.warnings.isEmpty()) {
            ++i;
            continue;
        }

        // From here on the popup's event loop or the reload after a save may rebuild the list,
        // so the reminder is known only by its key.
        const QString key = list.keyAt(i);
        ++done;
        if (due.decision.present) {
            if (overflow && presenter.openPopups() >= MaxOpenPopups)
                overflow->addMissed({MissedReminder{alarm, 1, minute}});
            else
                presenter.ShowAlarm(i, true);
        }
        for (const DueTracker::Warning &warning : due.warnings) {
            const int now = list.Find(key);
            if (now < 0 || presenter.openPopups() >= MaxOpenPopups)
                break;
            presenter.ShowWarning(now, warning.minutesBefore, warning.occurrence);
        }
        if (due.decision.remove) {
            const int now = list.Find(key);
            if (now >= 0) {
                list.Remove(now);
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
