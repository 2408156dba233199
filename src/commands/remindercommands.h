// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "commands/commandrequest.h"
#include "store/alarmlist.h"
#include "store/codepage.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

// The list a command works on and what follows a change: the running program's list (saved and
// shown again, as every change is), or the data file's list when no Kestrin runs.
class CommandTarget
{
public:
    virtual ~CommandTarget() = default;
    virtual TAlarmList &reminders() = 0;
    // Saves the changed list as every change is saved. Empty when it worked, else why not.
    virtual QString saveChange() = 0;
    // A change whose save failed has been taken back out of the list.
    virtual void changeUndone() {}
    // Shows the main window; false where there is none.
    virtual bool show() { return false; }
};

// Add, Edit, Remove, List, Show, Import and Export, with the editor's checks and its rules for
// what is stored. A request that fails changes nothing: one refused leaves the list alone, and a
// change whose save fails is taken back out. Import adds what it can take of the calendar in one
// change, and reports item by item what it left out and why. now: local time, whose date a new
// reminder starts on by default and which stamps new calendar entries; codePage: the data
// file's.
CommandReply runCommand(const CommandRequest &request, CommandTarget &target, const QDateTime &now,
                        CodePage codePage);

// A change of the list that comes from elsewhere (a sync with a calendar server): the reminder
// filed under key (empty: none) gives way to after (null: it is removed).
struct ReminderReplacement
{
    QString key;
    std::unique_ptr<TAlarmInfo> after;
    QString tag; // the caller's name for it, reported back when it is not made
};

// Makes the replacements in one change, saved once: removals first, so that a description one of
// them frees can be taken by another. One whose key is gone, or whose new description another
// reminder has, is left out and its tag put into notMade; the rest are made. A failed save takes
// them all back out (the reply says why).
CommandReply replaceReminders(std::vector<ReminderReplacement> changes, CommandTarget &target,
                              QStringList &notMade);

// Where requests from outside go to be run, one at a time, with the reply sent back when done.
class CommandSink
{
public:
    using Reply = std::function<void(const CommandReply &)>;
    virtual ~CommandSink() = default;
    // wanted: asked just before the request runs; false when its sender gave up waiting, and it
    // is then dropped unrun.
    virtual void submit(const CommandRequest &request, Reply reply,
                        std::function<bool()> wanted = {}) = 0;
};

} // namespace kestrin
