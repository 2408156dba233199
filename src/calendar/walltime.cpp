// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/walltime.h"

#include <algorithm>

namespace kestrin {

namespace {

// QDate's day number for 1970-01-01. Subtracting it makes a reading of that day at 00:00 come to
// zero seconds.
constexpr qint64 JulianDay1970 = 2440588;
constexpr qint64 SecsPerDay = 86400;

// Division rounded down, where C++ rounds towards zero. One second before 1970 is -1: -1 / 86400
// gives 0, the signs differ and there is a remainder, so the result is -1, the day before, as
// date() needs.
qint64 floorDiv(qint64 a, qint64 b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

} // namespace

WallTime::WallTime(const QDate &date, const QTime &time)
{
    if (!date.isValid() || !time.isValid())
        return;
    // A fraction of a second is cut off here, so two readings within the same second compare
    // equal. An invalid date or time has returned above and leaves the reading invalid.
    m_secs = (date.toJulianDay() - JulianDay1970) * SecsPerDay + time.msecsSinceStartOfDay() / 1000;
}

WallTime WallTime::fromDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    return WallTime(dateTime.date(), dateTime.time());
}

QDate WallTime::date() const
{
    if (!isValid())
        return {};
    return QDate::fromJulianDay(floorDiv(m_secs, SecsPerDay) + JulianDay1970);
}

int WallTime::secsOfDay() const
{
    // What is left after the whole days, from 0 to 86399 before 1970 too: for -1 it is -1 + 86400
    // = 86399, or 23:59:59. time() checks that the reading is valid before it asks.
    return static_cast<int>(m_secs - floorDiv(m_secs, SecsPerDay) * SecsPerDay);
}

QTime WallTime::time() const
{
    if (!isValid())
        return {};
    return QTime::fromMSecsSinceStartOfDay(secsOfDay() * 1000);
}

QString WallTime::toString() const
{
    if (!isValid())
        return QStringLiteral("(none)");
    return date().toString(Qt::ISODate) + QLatin1Char(' ') + time().toString(Qt::ISODate);
}

LocalZone::LocalZone(const QTimeZone &zone) : m_zone(zone)
{
    // An invalid zone would have no offsets to give, so it is replaced by UTC.
    if (!m_zone.isValid())
        m_zone = QTimeZone::utc();
}

// The transitions from a day before the year to a day after it, with the offset at its start as
// an entry that changes nothing, so that offsetAt finds an answer anywhere in the year.
void LocalZone::coverYear(int year) const
{
    const auto at = std::lower_bound(m_years.begin(), m_years.end(), year);
    if (at != m_years.end() && *at == year)
        return;
    // The year is noted as it was asked for, before the clamp, so that a year outside 1 to 9999 is
    // also looked up only once.
    m_years.insert(at, year);
    year = std::clamp(year, 1, 9999);
    const QDateTime from = QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).addDays(-1);
    const QDateTime to = QDateTime(QDate(year, 12, 31), QTime(0, 0), Qt::UTC).addDays(2);
    const int first = m_zone.offsetFromUtc(from);
    m_transitions.push_back({from.toSecsSinceEpoch(), first, first});
    int before = first;
    const QTimeZone::OffsetDataList changes = m_zone.transitions(from, to);
    for (const QTimeZone::OffsetData &change : changes) {
        const qint64 secs = change.atUtc.toSecsSinceEpoch();
        // A change at the very start is already in the offset taken there, so the opening entry
        // stands for it.
        if (secs <= from.toSecsSinceEpoch())
            continue;
        before = m_zone.offsetFromUtc(change.atUtc.addSecs(-1));
        m_transitions.push_back({secs, before, change.offsetFromUtc});
    }
    // Years are looked up in any order and each appends at the end, while the searches below need
    // the whole list in order of time.
    std::sort(m_transitions.begin(), m_transitions.end(),
              [](const Transition &a, const Transition &b) { return a.atSecs < b.atSecs; });
}

int LocalZone::offsetAt(qint64 utcSecs) const
{
    // The stretch starts out empty (0 to -1), so the first call looks its year up whatever the
    // instant.
    if (utcSecs < m_coveredFrom || utcSecs > m_coveredTo) {
        const int year = QDateTime::fromSecsSinceEpoch(utcSecs, Qt::UTC).date().year();
        coverYear(year);
        m_coveredFrom = QDateTime(QDate(year, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        m_coveredTo = QDateTime(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch() - 1;
    }
    // Finds the last entry at or before the instant; a change holds from its own second on.
    const auto after = std::upper_bound(m_transitions.begin(), m_transitions.end(), utcSecs,
                                        [](qint64 s, const Transition &t) { return s < t.atSecs; });
    if (after == m_transitions.begin())
        return m_zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(utcSecs, Qt::UTC));
    return std::prev(after)->offsetAfter;
}

qint64 LocalZone::toInstant(const WallTime &wall) const
{
    const qint64 w = wall.secs();
    // Offsets lie within a day of UTC, so the offsets in force 18 hours either side of the
    // reading taken as UTC are the only ones that can apply to it.
    const int early = offsetAt(w - 18 * 3600);
    const int late = offsetAt(w + 18 * 3600);
    // The larger offset gives the earlier instant. Going from +1 to +2 hours at 01:00 UTC, the
    // skipped 02:30 gives 00:30 and 01:30 UTC; neither has the offset it was reckoned with, so
    // neither is shown. Going back from +2 to +1, a doubled 02:30 gives 00:30 and 01:30 UTC, both
    // shown, and the first is returned.
    const qint64 first = w - std::max(early, late);
    const qint64 second = w - std::min(early, late);
    const bool firstShown = offsetAt(first) == w - first;
    const bool secondShown = offsetAt(second) == w - second;
    if (firstShown)
        return first * 1000;
    if (secondShown)
        return second * 1000;
    // Inside a gap: the instant the clock jumps, the first one it shows after the reading.
    const auto change =
        std::upper_bound(m_transitions.begin(), m_transitions.end(), w - early,
                         [](qint64 s, const Transition &t) { return s < t.atSecs; });
    // The jump must lie between the two candidates. In the spring example 01:00 UTC is after 00:30
    // and not after 01:30, so it is the answer, and the clock then shows 03:00.
    if (change != m_transitions.begin() && std::prev(change)->atSecs > w - late)
        return std::prev(change)->atSecs * 1000;
    return (w - early) * 1000;
}

WallTime LocalZone::toWall(qint64 msecs) const
{
    const qint64 secs = floorDiv(msecs, 1000);
    return WallTime::fromSecs(secs + offsetAt(secs));
}

QDateTime LocalZone::toDateTime(const WallTime &wall) const
{
    return QDateTime::fromMSecsSinceEpoch(toInstant(wall), m_zone);
}

bool LocalZone::exists(const WallTime &wall) const
{
    // A skipped reading comes back from the round trip as the end of its gap, 02:30 as 03:00, and
    // so differs from itself.
    return toWall(toInstant(wall)) == wall;
}

} // namespace kestrin
