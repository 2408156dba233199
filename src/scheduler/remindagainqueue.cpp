// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/remindagainqueue.h"

#include "scheduler/missedreminders.h"

#include <array>
#include <stdexcept>

namespace kestrin {

int RemindAgainMinutes(int position)
{
    static constexpr std::array<int, RemindAgainChoices> minutes = {1, 2, 5, 10, 15, 30, 45, 60};
    if (position < 0 || position >= RemindAgainChoices)
        throw std::out_of_range("remind-again choice out of range");
    return minutes[static_cast<size_t>(position)];
}

void QueueRemindAgain(TRemindAgainList &list, const TAlarmInfo &reminder, int minutes)
{
    auto entry = std::make_unique<TRemindAgain>();
    entry->Reminder = std::make_unique<TAlarmInfo>(reminder);
    entry->Reminder->Enabled = true;
    entry->MinutesLeft = minutes;
    const QString key = entry->Reminder->Description;
    list.Add(key, std::move(entry));
}

int IndexOfRemindAgain(const TRemindAgainList &list, const TRemindAgain *entry,
                       const std::weak_ptr<const void> &lifetime)
{
    if (lifetime.expired())
        return -1;
    return list.IndexOf(entry);
}

bool RearmRemindAgain(TRemindAgainList &list, const TRemindAgain *entry,
                      const std::weak_ptr<const void> &lifetime, int minutes)
{
    const int at = IndexOfRemindAgain(list, entry, lifetime);
    if (at < 0)
        return false;
    list.at(at)->MinutesLeft = minutes;
    return true;
}

void runRemindAgainCheck(AppState &state, AlarmPresenter &presenter, MissedList *overflow,
                         const QDateTime &now)
{
    TRemindAgainList &list = state.remindAgain;
    int i = 0;
    while (i < list.Count()) {
        TRemindAgain *entry = list.at(i);
        if (--entry->MinutesLeft > 0) {
            ++i;
            continue;
        }
        // The popup's event loop may run nested ticks that remove or replace entries, so the
        // entry is found again by identity and the walk goes on after its key.
        const QString key = list.keyAt(i);
        if (overflow && presenter.openPopups() >= MaxOpenPopups) {
            const TAlarmInfo copy = *entry->Reminder;
            list.Remove(i);
            overflow->addMissed({MissedReminder{copy, 1, now}});
            i = list.UpperBound(key);
            continue;
        }
        const std::weak_ptr<const void> lifetime = entry->lifetime();
        if (!presenter.ShowRemindAgain(i, true)) {
            const int at = IndexOfRemindAgain(list, entry, lifetime);
            if (at >= 0)
                list.Remove(at);
        }
        i = list.UpperBound(key);
    }
}

} // namespace kestrin
