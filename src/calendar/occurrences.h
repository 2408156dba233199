// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/recurrencerule.h"
#include "calendar/walltime.h"

#include <QList>
#include <memory>
#include <optional>

namespace kestrin {

class Schedule;
class TAlarmInfo;

// When a reminder falls due, as readings of the wall clock: the one occurrence engine for the
// five plain kinds and for rules. The first occurrence is the anchor, its StartDate at its
// AlarmTime; after it come those of its schedule's rule, or else of its plain kind:
//   Once      the anchor alone
//   Daily     FREQ=DAILY      every day
//   Weekly    FREQ=WEEKLY     the anchor's weekday
//   Monthly   FREQ=MONTHLY    the anchor's day of the month; months without it are skipped
//   Annually  FREQ=YEARLY     the anchor's day and month; 29 February only in leap years
// the plain kinds up to the end of UntilDate unless Forever. Exceptions (EXDATE) are left out.
// A Frequency outside 0 to 4 gives no occurrence at all. Enabled plays no part: whether an
// occurrence is presented is the due check's business.
class Occurrences
{
public:
    explicit Occurrences(const TAlarmInfo &alarm);

    const WallTime &anchor() const { return m_anchor; }
    bool never() const { return m_never; }

    // The first occurrence at or after from; invalid when there is none.
    WallTime firstFrom(const WallTime &from) const;
    WallTime nextAfter(const WallTime &after) const { return firstFrom(after.addSecs(1)); }
    bool hasAfter(const WallTime &after) const { return nextAfter(after).isValid(); }
    // The last occurrence; invalid for one without end (or without any).
    WallTime last() const;
    // Every occurrence from from to to, both included, in order; at most limit of them.
    QList<WallTime> between(const WallTime &from, const WallTime &to, int limit = 100000) const;

    // The rule of a plain repeating kind (Daily to Annually) with the reminder's end date.
    static RecurrenceRule plainRule(qint32 frequency, bool endless, const QDate &untilDate);

private:
    bool excluded(const WallTime &at) const;
    // Gives the schedule the last occurrence of its COUNT once the expansion has worked it out.
    void keepLastOfCount() const;

    WallTime m_anchor;
    bool m_never = false;
    std::optional<RuleExpansion> m_expansion; // none: the anchor alone
    QList<WallTime> m_exceptions;
    mutable std::shared_ptr<const Schedule> m_countOf; // to tell the end of its COUNT
};

} // namespace kestrin
