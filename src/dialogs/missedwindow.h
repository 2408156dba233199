// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/notifier.h"
#include "scheduler/alarmpresenter.h"
#include "scheduler/missedreminders.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <vector>

class QPushButton;
class QTreeView;

namespace kestrin {

class InputGuard;
class MissedRows;
class SoundPlayer;

// "Missed reminders": the reminders that fell due while nobody examined their minute (the machine
// slept, the program was not running) or while too many popups were open. Not modal, so both
// timers keep running; later gaps add their rows to the open window.
class MissedWindow final : public QDialog, public MissedList
{
    Q_OBJECT
public:
    // show presents a reminder as a due reminder is presented.
    // notifier: the desktop's notifications, told while the window is up; may be null.
    MissedWindow(SoundPlayer &sound, std::function<void(const TAlarmInfo &)> show, QWidget *owner,
                 Notifier *notifier = nullptr);
    ~MissedWindow() override;

    QTreeView *lstMissed;
    QPushButton *btnShow;
    QPushButton *btnClose;

    // Adds a row per reminder; the window appears (with the alert sound) when it was not showing.
    void addMissed(const std::vector<MissedReminder> &missed) override;
    int rowCount() const;
    // The reminder of a row as it was when it was missed.
    const TAlarmInfo &rowAlarm(int row) const;
    // The text of a cell, as the window shows it.
    QString cellText(int row, int column) const;
    // Selects a row, as a click on it does.
    void selectRow(int row);

    // Presents the selected reminder.
    void btnShowClick();

    // The column that counts: empty for once, "3 times" for more.
    static QString timesText(int count);

private:
    // Where the window comes to the screen: the one place for showing it without taking the
    // keyboard focus from what the user is typing in, and for telling the desktop's notifications.
    void showWindow();
    // One notification for the whole window, replaced when rows are added.
    void notifyDesktop();

    SoundPlayer &m_sound;
    std::function<void(const TAlarmInfo &)> m_show;
    MissedRows *m_rows;
    QPointer<Notifier> m_notifier;
    Notifier::Id m_notice = 0;
    InputGuard *m_guard;
};

} // namespace kestrin
