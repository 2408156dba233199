// SPDX-License-Identifier: GPL-3.0-or-later
#include "recordingpresenter.h"

namespace kestrin::test {

// Writes down each popup the scheduler asks for and lets a test act while it is open. Every method
// takes its description first, from the lists in state or as "#3" for index 3 when there is no
// state, then records it and calls whileOpen. The callback may therefore change the lists without
// spoiling the record.
void RecordingPresenter::ShowAlarm(int index, bool allowAgain)
{
    const QString d =
        state ? state->alarms.at(index)->Description.text() : QStringLiteral("#%1").arg(index);
    shown << d;
    // One call without allowAgain turns this false for good.
    allowAgainSeen = allowAgainSeen && allowAgain;
    if (whileOpen)
        whileOpen({Kind::Alarm, d, allowAgain, nullptr});
}

bool RecordingPresenter::ShowRemindAgain(int index, bool allowAgain)
{
    const TRemindAgain *entry = state ? state->remindAgain.at(index) : nullptr;
    const QString d =
        entry ? entry->Reminder->Description.text() : QStringLiteral("#%1").arg(index);
    shownAgain << d;
    // Without a callback the popup counts as closed with no minutes chosen.
    return whileOpen && whileOpen({Kind::RemindAgain, d, allowAgain, entry});
}

void RecordingPresenter::showCopy(const TAlarmInfo &copy)
{
    shownCopies << copy.Description.text();
    if (whileOpen)
        whileOpen({Kind::Copy, copy.Description.text(), true, nullptr});
}

void RecordingPresenter::ShowWarning(int index, int minutesBefore, const QDateTime &occurrence)
{
    const QString d =
        state ? state->alarms.at(index)->Description.text() : QStringLiteral("#%1").arg(index);
    warnings << QStringLiteral("%1 in %2 at %3")
                    .arg(d)
                    .arg(minutesBefore)
                    .arg(occurrence.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (whileOpen)
        whileOpen({Kind::Warning, d, true, nullptr});
}

} // namespace kestrin::test
