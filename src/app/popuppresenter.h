// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"
#include "store/regionalsettings.h"

#include <functional>

class QWidget;

namespace kestrin {

class Clock;
class Notifier;
class SoundPlayer;
class Shell;

// Presents reminders with the real popup (TfrmAlarmEvent): sound, file, modal popup, and for
// reminders that come by themselves (not Preview) the desktop's notification while it is open.
// A warning plays the alert sound and opens nothing: the reminder's own sound and file belong to
// its own time. clock: what a warning's popup asks how long is left (null: the system's).
class PopupPresenter final : public AlarmPresenter
{
public:
    PopupPresenter(AppState &state, SoundPlayer &sound, Shell &shell, QWidget *owner,
                   const RegionalSettings &regional, Notifier *notifier = nullptr,
                   const Clock *clock = nullptr);
    void ShowAlarm(int index, bool allowAgain) override;
    void ShowWarning(int index, int minutesBefore, const QDateTime &occurrence) override;
    bool ShowRemindAgain(int index, bool allowAgain) override;
    void showCopy(const TAlarmInfo &copy) override;
    int openPopups() const override { return m_open; }
    // Called as each popup has closed, when its choice of minutes may have changed the
    // remind-again queue.
    void setAfterPopup(std::function<void()> afterPopup) { m_afterPopup = std::move(afterPopup); }
    // Called when the popup of a reminder that fell due (or came again) was closed for good, not
    // put off and not withdrawn: its occurrence is done.
    void setDismissed(std::function<void(const TAlarmInfo &)> dismissed)
    {
        m_dismissed = std::move(dismissed);
    }
    // Withdraws the open popups of the reminder with uid that were shown at or before atUtc:
    // closed elsewhere. How many were.
    static int withdraw(const QString &uid, const QDateTime &atUtc);

private:
    QDateTime now() const;
    void afterPopup() const
    {
        if (m_afterPopup)
            m_afterPopup();
    }

    AppState &m_state;
    SoundPlayer &m_sound;
    Shell &m_shell;
    QWidget *m_owner;
    RegionalSettings m_regional;
    Notifier *m_notifier;
    const Clock *m_clock;
    std::function<void()> m_afterPopup;
    std::function<void(const TAlarmInfo &)> m_dismissed;
    int m_open = 0;
};

} // namespace kestrin
