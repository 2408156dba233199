// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/walltime.h"

#include <QDateTime>
#include <QList>

namespace kestrin {

class TAlarmInfo;
class Occurrences;

// Whether a reminder falls due as its schedule says (a rule beyond the five kinds, or
// exceptions) rather than by the due rules of its plain kind alone. The due check, the missed
// reminders and the obsolete sweep ask DueTracker about these; the others keep the plain rules.
bool followsSchedule(const TAlarmInfo &alarm);

// The minute tick's view of the occurrences: whether a reminder falls due in a minute, which of
// its warnings do, what a stretch of unexamined minutes held, and whether anything is still to
// come. Minutes are those the minute timer hands out (local wall-clock minutes, seconds zero);
// occurrences are placed on the clock as LocalZone says (a skipped time at the end of the gap,
// a repeated one at its first showing).
//
// The tick stays cheap: a reminder's next occurrence, and the next moment of each of its
// warnings, are computed once and kept with its schedule, and worked out again only when a
// later minute is asked about, when the reminder's fields change or when the clock goes back.
// A reminder without a schedule is worked out at every call.
class DueTracker
{
public:
    explicit DueTracker(const QTimeZone &zone = QTimeZone::systemTimeZone());

    const LocalZone &zone() const { return m_zone; }

    // A minute as a tick asks about it, its instant worked out once for the whole list (a local
    // QDateTime works its instant out anew each time it is asked).
    struct Minute
    {
        explicit Minute(const QDateTime &minute)
            : dateTime(minute), msecs(minute.toMSecsSinceEpoch())
        {
        }
        QDateTime dateTime;
        qint64 msecs;
    };

    // Whether an occurrence falls in minute (from its first second to its last).
    bool isDue(const TAlarmInfo &alarm, const Minute &minute) const;
    bool isDue(const TAlarmInfo &alarm, const QDateTime &minute) const
    {
        return isDue(alarm, Minute(minute));
    }

    struct Warning
    {
        int minutesBefore = 0;
        QDateTime occurrence; // the occurrence it warns of
        friend bool operator==(const Warning &, const Warning &) = default;
    };
    // The warnings that fall in minute, fewest minutes first.
    QList<Warning> warningsDue(const TAlarmInfo &alarm, const Minute &minute) const;
    QList<Warning> warningsDue(const TAlarmInfo &alarm, const QDateTime &minute) const
    {
        return warningsDue(alarm, Minute(minute));
    }

    struct Missed
    {
        int count = 0;
        QDateTime last; // the last occurrence in the stretch
        friend bool operator==(const Missed &, const Missed &) = default;
    };
    // The minutes from first to last, both included, as instants: worked out once for a walk
    // over the whole list (a local QDateTime works its instant out anew each time it is asked).
    struct Stretch
    {
        Stretch(const QDateTime &first, const QDateTime &last)
            : from(first.toMSecsSinceEpoch()), end(last.toMSecsSinceEpoch() + 60 * 1000)
        {
        }
        qint64 from; // the first minute's first millisecond
        qint64 end;  // just after the last minute
    };
    // The occurrences in the stretch.
    Missed missedBetween(const TAlarmInfo &alarm, const Stretch &stretch) const;
    Missed missedBetween(const TAlarmInfo &alarm, const QDateTime &first,
                         const QDateTime &last) const
    {
        return missedBetween(alarm, Stretch(first, last));
    }

    // The first occurrence after moment; invalid when none is left.
    QDateTime nextOccurrence(const TAlarmInfo &alarm, const QDateTime &moment) const;
    // Whether any occurrence comes after moment: false for a reminder that can no longer fall
    // due (the obsolete sweep, delete after the last one).
    bool hasOccurrenceAfter(const TAlarmInfo &alarm, const QDateTime &moment) const;
    // The same for an instant in milliseconds since the epoch, for a walk over the whole list
    // (a local QDateTime works its instant out anew each time it is asked).
    bool hasOccurrenceAfter(const TAlarmInfo &alarm, qint64 msecs) const;

private:
    // The first occurrence placed at or after the instant msecs; NoMore when there is none.
    qint64 firstAtOrAfter(const Occurrences &occurrences, qint64 msecs) const;
    QDateTime at(qint64 msecs) const;

    LocalZone m_zone;
};

} // namespace kestrin
