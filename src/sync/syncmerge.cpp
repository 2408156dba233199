// SPDX-License-Identifier: GPL-3.0-or-later
#include "sync/syncmerge.h"

#include "store/alarminfo.h"

#include <QSet>

namespace kestrin::sync {

// Settles a reminder changed both here and on the server, field by field, against the copy last
// synced. The field list fixes which names are compared and in what order. Journal entries for one
// UID are first reduced to times by localTimesOf, and mergeFields then uses those times only for
// units changed on both sides. Everything works on its arguments alone, so storing the result and
// filling in the rest of each conflict falls to the caller.
const QStringList &fieldNames()
{
    static const QStringList names = {
        QStringLiteral("Description"),
        QStringLiteral("AlarmTime"),
        QStringLiteral("StartDate"),
        QStringLiteral("Frequency"),
        QStringLiteral("Forever"),
        QStringLiteral("UntilDate"),
        QStringLiteral("Rule"),
        QStringLiteral("Exceptions"),
        QStringLiteral("Warnings"),
        QStringLiteral("PopupText"),
        QStringLiteral("SoundFile"),
        QStringLiteral("ExecFile"),
        QStringLiteral("DeleteAfterLast"),
        QStringLiteral("LoopSound"),
        QStringLiteral("Enabled"),
    };
    return names;
}

QDateTime LocalTimes::latest() const
{
    // An invalid whole does not end the search: the first valid field time replaces it, and later
    // ones win only when newer.
    QDateTime t = whole;
    for (const QDateTime &f : fields)
        if (f.isValid() && (!t.isValid() || f > t))
            t = f;
    return t;
}

LocalTimes localTimesOf(const QList<JournalEntry> &journal, const QString &uid)
{
    LocalTimes times;
    for (const JournalEntry &e : journal) {
        // An entry without a time cannot be ranked, so it has no say. Remove and Acknowledge
        // entries pass this test but match neither branch below, so they leave the times alone.
        if (e.uid != uid || !e.at.isValid())
            continue;
        if (e.op == JournalEntry::Op::Edit && !e.fields.isEmpty()) {
            for (const QString &f : e.fields) {
                QDateTime &t = times.fields[f];
                if (!t.isValid() || e.at > t)
                    t = e.at;
            }
        } else if (e.op == JournalEntry::Op::Add || e.op == JournalEntry::Op::Edit) {
            // An addition, or an edit that does not say what it changed, touches every field.
            if (!times.whole.isValid() || e.at > times.whole)
                times.whole = e.at;
            // A field's own time hides whole in of(), so times already noted must be raised too.
            // With Description edited at 10:00 and an unspecified edit at 11:00, Description would
            // otherwise still answer 10:00.
            for (QDateTime &t : times.fields)
                if (t < e.at)
                    t = e.at;
        }
    }
    return times;
}

QStringList differingFields(const Fields &a, const Fields &b)
{
    QStringList out;
    for (const QString &name : fieldNames())
        if (a.value(name) != b.value(name))
            out << name;
    return out;
}

namespace {

const QStringList &ruleGroup()
{
    static const QStringList group = {QStringLiteral("Rule"), QStringLiteral("Frequency"),
                                      QStringLiteral("Forever"), QStringLiteral("UntilDate")};
    return group;
}

// A field missing from one side reads as empty text and so equals one that is present but empty.
bool sameIn(const Fields &a, const Fields &b, const QStringList &names)
{
    for (const QString &n : names)
        if (a.value(n) != b.value(n))
            return false;
    return true;
}

} // namespace

MergeResult mergeFields(const Fields *base, const Fields &local, const LocalTimes &localTimes,
                        const Fields &remote, const QDateTime &remoteTime, const QDateTime &now)
{
    // The units merged: a rule with its projection as one, every other field on its own.
    const QString rule = QStringLiteral("Rule");
    // A rule on any of the three sides is enough. If only base has one, it was removed since, and
    // its projection must still move together with it.
    const bool ruled = !local.value(rule).isEmpty() || !remote.value(rule).isEmpty() ||
                       (base && !base->value(rule).isEmpty());
    QList<QStringList> units;
    if (ruled)
        units << ruleGroup();
    for (const QString &name : fieldNames())
        if (!ruled || !ruleGroup().contains(name))
            units << QStringList{name};

    MergeResult out;
    // Starting from the server's copy means only units won by this machine need copying below, and
    // names outside fieldNames() keep the server's values.
    out.merged = remote;
    for (const QStringList &unit : units) {
        const bool differ = !sameIn(local, remote, unit);
        if (!differ)
            continue;
        // Without a base both sides count as changed, so each differing unit is decided by time
        // and reported.
        const bool localChanged = !base || !sameIn(*base, local, unit);
        const bool remoteChanged = !base || !sameIn(*base, remote, unit);
        bool takeLocal = false;
        if (localChanged && !remoteChanged) {
            takeLocal = true;
        } else if (localChanged && remoteChanged) {
            // The unit is as new as its newest field. With Frequency changed at 10:00, UntilDate
            // at 10:05 and the server at 10:03, all four rule fields are taken from here.
            QDateTime here;
            for (const QString &n : unit) {
                const QDateTime t = localTimes.of(n);
                if (t.isValid() && (!here.isValid() || t > here))
                    here = t;
            }
            takeLocal = here.isValid() && (!remoteTime.isValid() || here > remoteTime);
            for (const QString &n : unit) {
                // The unit is won or lost whole, but only its fields that really differ are
                // reported.
                if (local.value(n) == remote.value(n))
                    continue;
                SyncConflict c;
                c.field = n;
                c.kept = takeLocal ? SyncConflict::Side::Here : SyncConflict::Side::Server;
                c.keptValue = takeLocal ? local.value(n) : remote.value(n);
                c.otherValue = takeLocal ? remote.value(n) : local.value(n);
                c.found = now;
                out.conflicts << c;
            }
        }
        if (takeLocal)
            for (const QString &n : unit)
                out.merged.insert(n, local.value(n));
    }
    return out;
}

QString freeDescription(const QString &description, const QSet<QString> &taken)
{
    // The loop ends because each number gives a different candidate and taken is finite. The set
    // must hold texts passed through descriptionKey(), or a name differing only in case would seem
    // free.
    for (int n = 2;; ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        // The suffix is never cut, only the text before it: with a limit of 64, " (2)" leaves 60
        // characters and " (10)" leaves 59.
        const QString candidate = description.left(MaxDescriptionLength - suffix.size()) + suffix;
        if (!taken.contains(descriptionKey(candidate)))
            return candidate;
    }
}

} // namespace kestrin::sync
