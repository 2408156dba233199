// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/remindagainqueue.h"

#include "scheduler/missedreminders.h"

#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>

namespace kestrin {

int RemindAgainMinutes(int position)
{
    static constexpr std::array<int, RemindAgainChoices> minutes = {1, 2, 5, 10, 15, 30, 45, 60};
    if (position < 0 || position >= RemindAgainChoices)
        throw std::out_of_range("remind-again choice out of range");
    return minutes[static_cast<size_t>(position)];
}

void QueueRemindAgain(TRemindAgainList &list, const TAlarmInfo &reminder, int minutes,
                      const QDateTime &warningOf)
{
    auto entry = std::make_unique<TRemindAgain>();
    entry->Reminder = std::make_unique<TAlarmInfo>(reminder);
    entry->Reminder->Enabled = true;
    entry->MinutesLeft = minutes;
    entry->WarningOf = warningOf;
    const QString key = entry->Reminder->Description;
    list.Add(key, std::move(entry));
}

bool comesBefore(const QDateTime &now, int minutes, const QDateTime &occurrence)
{
    return now.isValid() && occurrence.isValid() && now.addSecs(60LL * minutes) < occurrence;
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
    list.edit(at)->MinutesLeft = minutes;
    return true;
}

void runRemindAgainCheck(AppState &state, AlarmPresenter &presenter, MissedList *overflow,
                         const QDateTime &now)
{
    TRemindAgainList &list = state.remindAgain;
    int i = 0;
    while (i < list.Count()) {
        TRemindAgain *entry = list.edit(i);
        if (--entry->MinutesLeft > 0) {
            ++i;
            continue;
        }
        // The popup's event loop may run nested ticks that remove or replace entries, so the
        // entry is found again by identity and the walk goes on after its key.
        const QString key = list.keyAt(i);
        if (entry->WarningOf.isValid() && now.isValid() && now >= entry->WarningOf) {
            list.Remove(i);
            i = list.UpperBound(key);
            continue;
        }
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

namespace {

// The instant t as the clock of now reads it.
QDateTime onClockOf(const QDateTime &t, const QDateTime &now)
{
    switch (now.timeSpec()) {
    case Qt::LocalTime:
        return t.toLocalTime();
    case Qt::UTC:
        return t.toUTC();
    case Qt::OffsetFromUTC:
        return t.toOffsetFromUtc(now.offsetFromUtc());
    case Qt::TimeZone:
        return t.toTimeZone(now.timeZone());
    }
    return t;
}

} // namespace

std::vector<KeptRemindAgain> keptRemindAgain(const TRemindAgainList &list,
                                             const QDateTime &nextTick)
{
    // To the second: the clock and the timer are read a moment apart, and a millisecond more or
    // less must not count as a change of the queue.
    const qint64 tick = (nextTick.toMSecsSinceEpoch() + 500) / 1000;
    std::vector<KeptRemindAgain> kept;
    kept.reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
        const TRemindAgain *entry = list.at(i);
        // Presented at the tick that took MinutesLeft to 1, the one before the next when it is 0.
        const QDateTime due =
            QDateTime::fromSecsSinceEpoch(tick + 60LL * (entry->MinutesLeft - 1), Qt::UTC);
        kept.push_back({*entry->Reminder, due,
                        entry->WarningOf.isValid() ? entry->WarningOf.toUTC() : QDateTime()});
    }
    std::stable_sort(
        kept.begin(), kept.end(),
        [](const KeptRemindAgain &a, const KeptRemindAgain &b) { return a.due < b.due; });
    return kept;
}

std::vector<MissedReminder> restoreRemindAgain(TRemindAgainList &list,
                                               const std::vector<KeptRemindAgain> &kept,
                                               const QDateTime &now, const QDateTime &nextTick)
{
    std::vector<MissedReminder> missed;
    for (const KeptRemindAgain &e : kept) {
        // Put off in this run already, which is newer.
        if (list.Find(e.reminder.Description) >= 0)
            continue;
        // A warning whose time passed meanwhile is not listed as missed: its reminder is still to
        // come, or is listed itself.
        if (e.warningOf.isValid() && (e.due <= now || e.due >= e.warningOf))
            continue;
        if (e.due <= now) {
            if (e.due >= now.addDays(-MaxLookBackDays))
                missed.push_back({e.reminder, 1, onClockOf(e.due, now)});
            continue;
        }
        const qint64 wait = std::max<qint64>(0, nextTick.msecsTo(e.due));
        const qint64 ticks = 1 + (wait + 59999) / 60000;
        QueueRemindAgain(
            list, e.reminder,
            static_cast<int>(std::min<qint64>(ticks, std::numeric_limits<qint32>::max())),
            e.warningOf);
    }
    return missed;
}

QString pendingAgainText(const KeptRemindAgain &entry, const QDateTime &now, const QLocale &locale)
{
    const QDateTime due = onClockOf(entry.due, now);
    // The minute without its seconds, in the locale's own short form.
    static const QRegularExpression seconds(QStringLiteral("[:.]?s+"));
    QString format = locale.timeFormat(QLocale::ShortFormat);
    format.remove(seconds);
    QString when = locale.toString(due.time(), format);
    if (due.date() != now.date())
        when = locale.toString(due.date(), QLocale::ShortFormat) + QLatin1Char(' ') + when;
    return QStringLiteral("%1 again at %2").arg(entry.reminder.Description.text(), when);
}

} // namespace kestrin
