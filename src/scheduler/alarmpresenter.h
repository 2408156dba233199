// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarminfo.h"

#include <QDateTime>
#include <vector>

namespace kestrin {

struct MissedReminder;

// Past this many open popups, due reminders go to the missed reminders instead of opening one
// more popup on top: unattended for days, nested modal loops would otherwise exhaust the stack.
constexpr int MaxOpenPopups = 20;

// Presents reminders: sound, file, then a modal popup. Both calls return when the popup has
// closed; while it is open the event loop runs, so nested ticks may change either list. The
// program's own is PopupPresenter (popuppresenter.h); tests put in recording ones.
class AlarmPresenter
{
public:
    virtual ~AlarmPresenter() = default;
    // Presents the reminder at index of the reminder list.
    virtual void ShowAlarm(int index, bool allowAgain) = 0;
    // Presents the copy held by the remind-again entry at index. True when the popup was closed
    // with a number of minutes chosen (the entry has then been re-armed).
    virtual bool ShowRemindAgain(int index, bool allowAgain) = 0;
    // Presents a copy of a reminder as a due reminder is presented (remind again allowed); the
    // reminder may have left the list since.
    virtual void showCopy(const TAlarmInfo &copy) = 0;
    // Presents a warning before the reminder at index of the reminder list: it falls due at
    // occurrence, minutesBefore minutes after the warning's minute. The popup and its
    // notification say how long it is until then, and it cannot be put off past it.
    virtual void ShowWarning(int index, int minutesBefore, const QDateTime &occurrence) = 0;
    // How many popups are open now.
    virtual int openPopups() const { return 0; }
};

// Takes reminders that fell due without being presented, to list them for the user.
class MissedList
{
public:
    virtual ~MissedList() = default;
    virtual void addMissed(const std::vector<MissedReminder> &missed) = 0;
};

// What follows every change to the reminder list: save it, then rebuild the list view from the
// file (which reloads the list).
class ListChanges
{
public:
    virtual ~ListChanges() = default;
    virtual void saveAndRefresh() = 0;
    // A command is about to replace or remove a reminder that another program changed while the
    // command's window was open: the user's change wins, and this version is kept aside, and
    // said, so that it is not lost without a word.
    virtual void keepOtherVersion(const TAlarmInfo &other) { (void)other; }
};

} // namespace kestrin
