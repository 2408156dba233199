// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>
#include <QTimeZone>
#include <compare>
#include <limits>
#include <vector>

namespace kestrin {

// A reading of the wall clock, a date and a time of day in no time zone: what a reminder's time
// and its rule speak of ("09:00 every Monday", whatever the clock's offset that day). Whole
// seconds; ordered and compared as the readings are.
class WallTime
{
public:
    WallTime() = default;
    WallTime(const QDate &date, const QTime &time);
    static WallTime fromSecs(qint64 secs) { return WallTime(secs); }
    // The reading of a local date-time (its date and time of day, the offset dropped).
    static WallTime fromDateTime(const QDateTime &dateTime);

    bool isValid() const { return m_secs != Invalid; }
    QDate date() const;
    QTime time() const;
    int secsOfDay() const;
    // Seconds since 1970-01-01 00:00 on the same clock.
    qint64 secs() const { return m_secs; }
    WallTime addSecs(qint64 s) const { return WallTime(m_secs + s); }
    // "2026-06-01 09:00:00", for messages and test output.
    QString toString() const;

    friend auto operator<=>(const WallTime &, const WallTime &) = default;

private:
    explicit WallTime(qint64 secs) : m_secs(secs) {}
    static constexpr qint64 Invalid = std::numeric_limits<qint64>::min();
    qint64 m_secs = Invalid;
};

// Turns wall-clock readings of one time zone (the system's unless told) into instants and back,
// from the zone's transitions, which it looks up once per year it is asked about.
//
// Daylight saving: a reading the clock skips in spring (02:30 on the night it goes from 02:00
// to 03:00) is taken as the first instant after the gap, so a reminder set inside the gap falls
// due at 03:00 rather than not at all; a reading the clock shows twice in autumn is taken at its
// first showing, so it falls due once. Both keep the instants in the order of the readings.
class LocalZone
{
public:
    explicit LocalZone(const QTimeZone &zone = QTimeZone::systemTimeZone());

    const QTimeZone &zone() const { return m_zone; }
    // Milliseconds since the epoch.
    qint64 toInstant(const WallTime &wall) const;
    WallTime toWall(qint64 msecs) const;
    QDateTime toDateTime(const WallTime &wall) const;
    // Whether the clock shows this reading at all (false inside a spring-forward gap).
    bool exists(const WallTime &wall) const;

private:
    struct Transition
    {
        qint64 atSecs;    // the instant, seconds since the epoch
        int offsetBefore; // seconds east of UTC
        int offsetAfter;
    };
    void coverYear(int year) const;
    int offsetAt(qint64 utcSecs) const;

    QTimeZone m_zone;
    int m_fixedOffset = 0;                         // for a zone without transitions
    mutable std::vector<Transition> m_transitions; // sorted
    mutable std::vector<int> m_years;              // the years looked up, sorted
    // The stretch of instants (seconds) of the year looked up last, which most calls fall in.
    mutable qint64 m_coveredFrom = 0;
    mutable qint64 m_coveredTo = -1;
};

} // namespace kestrin
