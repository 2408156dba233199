// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace kestrin {

struct MergeOutcome;

// When the save that failed ran: the one at start-up, or one after a change to the list.
enum class SaveMoment
{
    StartUp,
    Change
};

// The message for a failed save of the data file at path. fileExists: the old file is still
// there, untouched (a reload brings its list back); otherwise no file was written and the list
// lives on in memory only.
QString SaveFailureMessage(const QString &path, const QString &reason, bool fileExists,
                           SaveMoment moment);

// What a merge of another program's change to the data file at path kept aside or could not
// keep, naming the reminders; empty when there is nothing to say.
QString mergeMessage(const QString &path, const MergeOutcome &outcome);

// The message for a failed save of a change asked for from outside the window (a command),
// which was then taken back.
QString changeNotSavedMessage(const QString &path, const QString &reason);

// A reason as the middle of a sentence: no capital after a colon, no full stop at its end.
QString readableReason(const QString &reason);

} // namespace kestrin
