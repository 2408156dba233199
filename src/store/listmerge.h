// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "store/alarmlist.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace kestrin {

// A reminder's contents as the data file holds them, reduced to a number: reminders the file
// would hold alike have equal prints (the description's letter case counts, fractions of a
// second of the time and the time of day of the dates do not).
quint64 alarmPrint(const TAlarmInfo &alarm);

// The reminders a data file held, each as its key and print, in list order: what the file held
// when it was last read or written, to tell afterwards which side changed a reminder.
class ListPrints
{
public:
    ListPrints() = default;
    explicit ListPrints(const TAlarmList &list);
    // Keys and prints taken as a list was read, in its order.
    explicit ListPrints(std::vector<std::pair<QString, quint64>> entries)
        : m_entries(std::move(entries))
    {
    }

    int Count() const { return static_cast<int>(m_entries.size()); }
    const QString &keyAt(int index) const { return m_entries[static_cast<size_t>(index)].first; }
    quint64 printAt(int index) const { return m_entries[static_cast<size_t>(index)].second; }

private:
    std::vector<std::pair<QString, quint64>> m_entries;
};

// A reminder that Kestrin and another program both changed since the file was last read: the
// change made here is kept, and other is the other program's version, to be kept aside.
struct MergeConflict
{
    enum class Kind
    {
        ChangedOnBoth,           // changed here and there
        AddedOnBoth,             // added here and there under one description, differently
        RemovedHereChangedThere, // removed here, changed there: stays removed
        ChangedHereRemovedThere, // changed here, removed there: stays, nothing to keep aside
    };
    Kind kind;
    QString description;
    std::optional<TAlarmInfo> other;
};

struct MergeResult
{
    // The merged list's reminders, in key order, for an empty list to take.
    std::vector<std::unique_ptr<TAlarmInfo>> alarms;
    std::vector<MergeConflict> conflicts;
    // The merged list is not what theirs holds: it keeps something of Kestrin's own.
    bool keptOwn = false;
};

// Merges reminder by reminder. base is what the file held when Kestrin last read or wrote it,
// ours the list in memory since, theirs the file as another program left it; reminders are
// matched by key. A reminder changed (added, removed) on one side only takes that side; changed
// on both, ours wins and theirs is named as a conflict, as is a reminder of theirs that meets one
// of ours under one description.
MergeResult mergeAlarms(const ListPrints &base, const TAlarmList &ours, const TAlarmList &theirs);

} // namespace kestrin
