// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sync/syncitem.h"
#include "sync/syncstore.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>

namespace kestrin::sync {

// When each field was last changed on this machine, from the journal. A field the journal does
// not name takes the time of the item's latest entry; without entries the time is unknown, and
// an unknown time is older than any other.
struct LocalTimes
{
    QHash<QString, QDateTime> fields;
    QDateTime whole;
    QDateTime of(const QString &field) const { return fields.value(field, whole); }
    QDateTime latest() const;
};

// The journal's entries for one UID, as times.
LocalTimes localTimesOf(const QList<JournalEntry> &journal, const QString &uid);

struct MergeResult
{
    Fields merged;
    QList<SyncConflict> conflicts; // uid and description left to the caller
};

// Merges a reminder changed here (local) and on the server (remote) against the last-synced
// copy (base; null when there is none, as for an item new on both sides under one UID):
// a field changed on one side only takes that side; changed on both to different values, the
// later change wins (by the journal's time against the server's LAST-MODIFIED or DTSTAMP; the
// server on a tie or where this machine's time is unknown) and the other value becomes a
// conflict. A rule beyond the five kinds and the fields it sets (Frequency, Forever, UntilDate)
// merge as one, since each is the other's projection.
MergeResult mergeFields(const Fields *base, const Fields &local, const LocalTimes &localTimes,
                        const Fields &remote, const QDateTime &remoteTime, const QDateTime &now);

// The fields whose values differ, in the order of fieldNames().
QStringList differingFields(const Fields &a, const Fields &b);

// The description with " (2)", " (3)", ... appended, the first that taken does not hold (by
// case-folded text), cut so that it stays within the 64 characters a description holds.
QString freeDescription(const QString &description, const QSet<QString> &taken);

inline QString descriptionKey(const QString &description)
{
    return description.toCaseFolded();
}

} // namespace kestrin::sync
