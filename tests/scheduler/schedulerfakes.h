// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listchanges.h"
#include "reminders.h"
#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <QStringList>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kestrin::test {

inline std::unique_ptr<TAlarmInfo> makeAlarm(const QString &description, const QDate &start,
                                             const QTime &at, qint32 frequency = FreqOnce,
                                             bool deleteAfterLast = false, bool enabled = true)
{
    return newReminder({.description = description,
                        .at = at,
                        .start = start,
                        .frequency = frequency,
                        .until = start,
                        .deleteAfterLast = deleteAfterLast,
                        .enabled = enabled});
}

inline QStringList descriptions(const TAlarmList &list)
{
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.at(i)->Description;
    return out;
}

// Records the reminders it was shown, by description, and can run code while a popup is open,
// as the event loop of a modal popup would.
class ScriptedPresenter final : public AlarmPresenter
{
public:
    explicit ScriptedPresenter(AppState &state) : m_state(state) {}

    void ShowAlarm(int index, bool allowAgain) override
    {
        const QString d = m_state.alarms.at(index)->Description;
        shown << d;
        allowAgainSeen = allowAgainSeen && allowAgain;
        if (whileAlarmOpen)
            whileAlarmOpen(d);
    }

    bool ShowRemindAgain(int index, bool) override
    {
        TRemindAgain *entry = m_state.remindAgain.at(index);
        const QString d = entry->Reminder->Description;
        shownAgain << d;
        return whileAgainOpen ? whileAgainOpen(d, entry) : false;
    }

    void ShowCopy(const TAlarmInfo &copy) override { shownCopies << copy.Description; }
    int OpenPopups() const override { return openPopups; }

    QStringList shown;
    QStringList shownAgain;
    QStringList shownCopies;
    int openPopups = 0; // what OpenPopups() says
    bool allowAgainSeen = true;
    std::function<void(const QString &)> whileAlarmOpen;
    // Returns whether the popup closed with minutes chosen.
    std::function<bool(const QString &, TRemindAgain *)> whileAgainOpen;

private:
    AppState &m_state;
};

} // namespace kestrin::test
