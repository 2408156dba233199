// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <functional>

namespace kestrin {

// Tells of each reminder presented as it falls due (again), then presents it as inner does.
// Previews are the user's own request and are not told.
class AnnouncingPresenter final : public AlarmPresenter
{
public:
    using Announce = std::function<void(const QString &description)>;
    AnnouncingPresenter(AppState &state, AlarmPresenter &inner, Announce announce)
        : m_state(state), m_inner(inner), m_announce(std::move(announce))
    {
    }
    void ShowAlarm(int index, bool allowAgain) override
    {
        if (allowAgain)
            m_announce(m_state.alarms.at(index)->Description);
        m_inner.ShowAlarm(index, allowAgain);
    }
    bool ShowRemindAgain(int index, bool allowAgain) override
    {
        m_announce(m_state.remindAgain.at(index)->Reminder->Description);
        return m_inner.ShowRemindAgain(index, allowAgain);
    }
    void showCopy(const TAlarmInfo &copy) override
    {
        m_announce(copy.Description);
        m_inner.showCopy(copy);
    }
    // A warning is not the reminder falling due: it is not announced.
    void ShowWarning(int index, int minutesBefore, const QDateTime &occurrence) override
    {
        m_inner.ShowWarning(index, minutesBefore, occurrence);
    }
    int openPopups() const override { return m_inner.openPopups(); }

private:
    AppState &m_state;
    AlarmPresenter &m_inner;
    Announce m_announce;
};

} // namespace kestrin
