// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "calendar/walltime.h"

#include <QList>
#include <QString>
#include <QVarLengthArray>
#include <optional>

namespace kestrin {

// A weekday in a BYDAY list, with its place in the month or year: 1MO is the first Monday, -1FR
// the last Friday; place 0 is every such weekday.
struct RuleWeekday
{
    int place = 0;
    int weekday = Qt::Monday; // Qt::DayOfWeek, Monday 1 to Sunday 7
    friend bool operator==(const RuleWeekday &, const RuleWeekday &) = default;
};

// The repeat rules a reminder can keep: an iCalendar RRULE (RFC 5545, 3.3.10) with
//   FREQ=DAILY, WEEKLY, MONTHLY or YEARLY, INTERVAL, WKST,
//   BYDAY (weekdays; with MONTHLY or YEARLY also 1MO, -1FR and the like),
//   BYMONTHDAY (1 to 31, -1 the last day, -2 the one before), BYMONTH,
//   BYHOUR and BYMINUTE (several times a day: every hour of the one with every minute of the
//   other), and COUNT or UNTIL.
// The other parts (BYSETPOS, BYYEARDAY, BYWEEKNO, BYSECOND, RSCALE, SKIP) and the sub-daily
// frequencies are refused by name. UNTIL is a wall-clock reading like the reminder's own time.
struct RecurrenceRule
{
    enum Frequency
    {
        Daily,
        Weekly,
        Monthly,
        Yearly,
    };

    Frequency frequency = Daily;
    int interval = 1;
    QList<RuleWeekday> byDay;
    QList<int> byMonthDay;
    QList<int> byMonth;
    QList<int> byHour;
    QList<int> byMinute;
    int count = 0;  // 0: no COUNT
    WallTime until; // invalid: no UNTIL
    int weekStart = Qt::Monday;

    bool isBounded() const { return count > 0 || until.isValid(); }

    // The RRULE value, parts in a fixed order ("FREQ=WEEKLY;BYDAY=MO,WE,FR"); UNTIL as a
    // floating date-time.
    QString toString() const;

    // How an UNTIL was written: a floating date-time, one in UTC (which the caller turns into
    // local wall time), or a date (up to the end of that day).
    enum class UntilForm
    {
        None,
        Floating,
        Utc,
        Date,
    };
    struct Parsed;
    // Reads an RRULE value. On failure, nothing and the reason in why ("the rule part BYSETPOS
    // is not kept").
    static std::optional<Parsed> parse(QStringView text, QString *why);

    friend bool operator==(const RecurrenceRule &, const RecurrenceRule &) = default;
};

struct RecurrenceRule::Parsed
{
    RecurrenceRule rule;
    UntilForm untilForm = UntilForm::None;
};

// The occurrences of a rule from its first one, the anchor: the anchor always (as RFC 5545 counts
// DTSTART, and as a reminder falls due on its starting date), then every reading the rule gives
// after it, up to UNTIL or COUNT (the anchor counted) and not after the year 9999. Exceptions
// (EXDATE) are left to the caller. Cheap to make; one per query is fine.
class RuleExpansion
{
public:
    RuleExpansion(const RecurrenceRule &rule, const WallTime &anchor);

    // The first occurrence at or after from, or an invalid reading when there is none.
    WallTime firstFrom(const WallTime &from) const;
    // Calls visit for every occurrence from from to to (both included), in order, until it
    // returns false.
    template <class Visit>
    void forEach(const WallTime &from, const WallTime &to, Visit visit) const;
    // The last occurrence of a bounded rule (invalid for an endless one).
    WallTime last() const;
    // Tells it the last occurrence of its COUNT, worked out before for the same rule and anchor
    // (finding it walks every occurrence).
    void knowLast(const WallTime &at) const { m_last = at; }
    // That last occurrence, when it has been worked out.
    const std::optional<WallTime> &knownLast() const { return m_last; }
    // The first reading at or after from that the rule's own parts give, the anchor counting
    // only where they give it too, and COUNT left aside: where a reminder built on the rule from
    // that day starts, so that its start is not an occurrence of its own.
    WallTime firstMatchFrom(const WallTime &from) const;

private:
    // Candidate days of period p (counted in intervals from the anchor's period), ascending.
    void periodDays(qint64 p, QVarLengthArray<qint64, 64> &days) const;
    qint64 periodOf(qint64 julianDay) const;
    bool dayPasses(qint64 julianDay) const;
    // The occurrence at or after from, ignoring COUNT; the number of periods looked at is capped.
    // afterAnchor: only readings after the anchor count (the anchor is an occurrence anyway).
    WallTime scanFrom(const WallTime &from, const WallTime &limit, bool afterAnchor = true) const;
    WallTime endOfRule() const;

    RecurrenceRule m_rule;
    WallTime m_anchor;
    qint64 m_anchorDay = 0; // Julian day
    int m_anchorMonth = 1;
    int m_anchorDayOfMonth = 1;
    QVarLengthArray<int, 8> m_times;        // seconds of the day, ascending
    int m_monthMask = 0;                    // bit m (1 to 12) set: month m allowed; 0: every month
    int m_weekdayMask = 0;                  // BYDAY weekdays without a place, bit d (1 to 7)
    qint64 m_anchorPeriodStart = 0;         // the anchor's week start (WEEKLY) or month number
    mutable std::optional<WallTime> m_last; // computed once for COUNT
};

template <class Visit>
void RuleExpansion::forEach(const WallTime &from, const WallTime &to, Visit visit) const
{
    WallTime at = firstFrom(from);
    while (at.isValid() && at <= to) {
        if (!visit(at))
            return;
        at = firstFrom(at.addSecs(1));
    }
}

} // namespace kestrin
