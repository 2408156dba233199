// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "listchanges.h"
#include "recordingpresenter.h"
#include "reminders.h"
#include "scheduler/alarmpresenter.h"
#include "store/appstate.h"

#include <QStringList>

namespace kestrin::test {

// Builds reminders for the scheduler tests and reads a list back as plain names to compare. The
// caller owns the new reminder until it moves it into a list.
inline std::unique_ptr<TAlarmInfo> makeAlarm(const QString &description, const QDate &start,
                                             const QTime &at, qint32 frequency = FreqOnce,
                                             bool deleteAfterLast = false, bool enabled = true)
{
    // The end date equals the start; a test that needs a later one sets Forever and UntilDate on
    // the result.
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
    // Keeps the list's own order, so comparisons check order as well as content.
    QStringList out;
    for (int i = 0; i < list.Count(); ++i)
        out << list.at(i)->Description;
    return out;
}

} // namespace kestrin::test
