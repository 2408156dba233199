// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/recurrencerule.h"
#include "calendar/walltime.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <utility>

namespace kestrin {

class TAlarmInfo;

// What a reminder has beyond the twelve fields of the data file, as a reminder carries it
// (TAlarmInfo::schedule): a stable UID, a repeat rule beyond the five kinds, exceptions
// (EXDATE), warnings before its time, and the properties of an imported or synced event that
// Kestrin does not use, kept for a later export. The reminder's own fields stay what the data
// file holds: the anchor of the rule is its StartDate at its AlarmTime, and with a rule its
// Frequency, Forever and UntilDate are the rule's projection (see projection.h).
//
// Immutable once made, and shared: the list, the editor's copy and a remind-again copy hold
// the same object. A change makes a new one (the with... functions). It also holds the next
// occurrence the minute tick found for it (see DueTracker), which is why it is used on one
// thread only.
class Schedule
{
public:
    struct Parts
    {
        QString uid = {};
        std::optional<RecurrenceRule> rule = {};
        QList<WallTime> exceptions = {}; // ascending, no repeats
        QList<int> warnings = {};        // minutes before the time, ascending, each above 0
        // Content lines of the event Kestrin does not read (CRLF after each), and whole
        // components (an e-mail alarm), as they arrived.
        QByteArray kept = {};
        QDateTime stamp = {}; // DTSTAMP, UTC: when this entry was made
        friend bool operator==(const Parts &, const Parts &) = default;
    };

    explicit Schedule(Parts parts);
    static std::shared_ptr<const Schedule> make(Parts parts);
    // A schedule with a new UID and nothing else, stamped now.
    static std::shared_ptr<const Schedule> fresh(const QDateTime &nowUtc);
    static QString newUid();

    const QString &uid() const { return m_parts.uid; }
    // Set only for a rule beyond the five plain kinds.
    const std::optional<RecurrenceRule> &rule() const { return m_parts.rule; }
    // The rule as an RRULE value, worked out when first asked for; empty without one.
    const QByteArray &ruleText() const;
    const QList<WallTime> &exceptions() const { return m_parts.exceptions; }
    const QList<int> &warnings() const { return m_parts.warnings; }
    const QByteArray &kept() const { return m_parts.kept; }
    const QDateTime &stamp() const { return m_parts.stamp; }
    const Parts &parts() const { return m_parts; }

    // Whether it says more than its UID: a rule, exceptions, warnings or kept lines.
    bool hasModel() const;

    friend bool operator==(const Schedule &a, const Schedule &b) { return a.m_parts == b.m_parts; }

    // The minute tick's memory of this schedule's next occurrences (DueTracker's business).
    struct TickMemory
    {
        // What the occurrences were computed from: the reminder's own fields and the zone.
        double startDate = 0;
        double alarmTime = 0;
        qint32 frequency = -1;
        bool endless = false;
        double untilDate = 0;
        const void *zone = nullptr;
        bool valid = false;
        // The next occurrence at or after from (msecs since the epoch); none when nextAt is
        // NoMore.
        qint64 from = 0;
        qint64 nextAt = 0;
        // For each warning, the next moment it falls due at or after from, and the occurrence
        // it warns of.
        QList<qint64> warningAt;
        QList<qint64> warningOf;
    };
    TickMemory &tickMemory() const { return m_memory; }

    // The last occurrence of a rule with COUNT from anchor, once worked out (Occurrences'
    // business): the tick, the catch-up and the obsolete sweep each ask for it.
    std::optional<WallTime> lastOfCount(const WallTime &anchor) const
    {
        return m_countEnd && m_countEnd->first == anchor ? std::optional(m_countEnd->second)
                                                         : std::nullopt;
    }
    void keepLastOfCount(const WallTime &anchor, const WallTime &last) const
    {
        m_countEnd.emplace(anchor, last);
    }

private:
    Parts m_parts;
    mutable QByteArray m_ruleText;
    mutable TickMemory m_memory;
    mutable std::optional<std::pair<WallTime, WallTime>> m_countEnd;
};

// A reminder's schedule, made fresh when it has none.
std::shared_ptr<const Schedule> scheduleOf(const TAlarmInfo &alarm, const QDateTime &nowUtc);

} // namespace kestrin
