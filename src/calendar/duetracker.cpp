// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/duetracker.h"

#include "calendar/occurrences.h"
#include "calendar/schedule.h"
#include "store/alarminfo.h"

#include <limits>

namespace kestrin {

namespace {

// As the largest value, it fails every "before the end of this minute" test without a special
// case, and once kept it is never below a start, so a finished reminder is not searched again.
constexpr qint64 NoMore = std::numeric_limits<qint64>::max();
// Below any minute asked about, so the "kept moment is past" tests work the value out on first
// use.
constexpr qint64 Unknown = std::numeric_limits<qint64>::min();
constexpr qint64 MinuteMsecs = 60 * 1000;
// Daylight saving moves a reading against the instant by at most this much (two hours are the
// most any zone has used); occurrences are looked for from this far back.
constexpr qint64 LargestShiftSecs = 3 * 3600;

// The schedule's memory for this tracker and the reminder's fields as they are now, emptied
// when they were others, or when the clock has gone back past the minutes it was made for.
Schedule::TickMemory &memoryFor(const TAlarmInfo &alarm, const void *zone, qint64 msecs)
{
    Schedule::TickMemory &m = alarm.schedule->tickMemory();
    // The zone is compared by address: two trackers asking in turn about one reminder empty each
    // other's memory.
    const bool same = m.valid && m.zone == zone && m.startDate == alarm.StartDate &&
                      m.alarmTime == alarm.AlarmTime && m.frequency == alarm.Frequency &&
                      m.endless == alarm.Forever && m.untilDate == alarm.UntilDate;
    // The kept moments were searched from m.from onwards, so they say nothing of an earlier
    // minute, which may hold an occurrence they skipped.
    if (!same || msecs < m.from) {
        m = Schedule::TickMemory{};
        m.valid = true;
        m.zone = zone;
        m.startDate = alarm.StartDate;
        m.alarmTime = alarm.AlarmTime;
        m.frequency = alarm.Frequency;
        m.endless = alarm.Forever;
        m.untilDate = alarm.UntilDate;
        m.from = msecs;
        m.nextAt = Unknown;
        const qsizetype warnings = alarm.schedule->warnings().size();
        m.warningAt = QList<qint64>(warnings, Unknown);
        m.warningOf = QList<qint64>(warnings, NoMore);
    }
    return m;
}

} // namespace

bool followsSchedule(const TAlarmInfo &alarm)
{
    // A schedule holding only warnings does not count: its reminder still falls due by its plain
    // kind.
    return alarm.schedule && (alarm.schedule->rule() || !alarm.schedule->exceptions().isEmpty());
}

DueTracker::DueTracker(const QTimeZone &zone) : m_zone(zone) {}

QDateTime DueTracker::at(qint64 msecs) const
{
    return QDateTime::fromMSecsSinceEpoch(msecs, m_zone.zone());
}

qint64 DueTracker::firstAtOrAfter(const Occurrences &occurrences, qint64 msecs) const
{
    // Starting early can yield occurrences before msecs, which the loop passes over. For a daily
    // 10:00 asked from 12:00, the search starts at 09:00, skips today's 10:00 and returns
    // tomorrow's.
    const WallTime from = m_zone.toWall(msecs).addSecs(-LargestShiftSecs);
    for (WallTime w = occurrences.firstFrom(from); w.isValid(); w = occurrences.nextAfter(w)) {
        const qint64 instant = m_zone.toInstant(w);
        if (instant >= msecs)
            return instant;
    }
    return NoMore;
}

bool DueTracker::isDue(const TAlarmInfo &alarm, const Minute &minute) const
{
    const qint64 start = minute.msecs;
    if (!alarm.schedule)
        return firstAtOrAfter(Occurrences(alarm), start) < start + MinuteMsecs;
    Schedule::TickMemory &m = memoryFor(alarm, &m_zone, start);
    // With a daily 09:00 first asked about at 08:00, 09:00 is kept and answers each minute up to
    // 09:00 itself, which is due as 09:00 < 09:01. At 09:01 it lies behind and the next day's is
    // searched for.
    if (m.nextAt < start) {
        m.nextAt = firstAtOrAfter(Occurrences(alarm), start);
        // isDue and warningsDue share this bound, so raising it in either makes an earlier minute
        // empty the whole memory.
        m.from = std::max(m.from, start);
    }
    return m.nextAt < start + MinuteMsecs;
}

QList<DueTracker::Warning> DueTracker::warningsDue(const TAlarmInfo &alarm,
                                                   const Minute &minute) const
{
    QList<Warning> due;
    if (!alarm.schedule || alarm.schedule->warnings().isEmpty())
        return due;
    const qint64 start = minute.msecs;
    const QList<int> &warnings = alarm.schedule->warnings();
    Schedule::TickMemory &m = memoryFor(alarm, &m_zone, start);
    // Built only when some kept warning has passed, then shared by the rest of the loop.
    std::optional<Occurrences> occurrences;
    for (qsizetype i = 0; i < warnings.size(); ++i) {
        const qint64 lead = warnings[i] * MinuteMsecs;
        if (m.warningAt[i] < start) {
            if (!occurrences)
                occurrences.emplace(alarm);
            // Searching from start + lead keeps the warning itself from lying before start. With
            // 15 minutes' lead at 08:45, the search from 09:00 finds a 09:00 occurrence, whose
            // warning falls at 08:45, now.
            const qint64 of = firstAtOrAfter(*occurrences, start + lead);
            m.warningOf[i] = of;
            // NoMore is kept whole, since taking the lead off would turn the mark into an ordinary
            // number.
            m.warningAt[i] = of == NoMore ? NoMore : of - lead;
            m.from = std::max(m.from, start);
        }
        if (m.warningAt[i] < start + MinuteMsecs)
            due << Warning{warnings[i], at(m.warningOf[i])};
    }
    return due;
}

DueTracker::Missed DueTracker::missedBetween(const TAlarmInfo &alarm, const Stretch &stretch) const
{
    Missed missed;
    const qint64 from = stretch.from;
    const qint64 end = stretch.end;
    if (end <= from)
        return missed;
    const Occurrences occurrences(alarm);
    qint64 lastAt = NoMore;
    for (WallTime w = occurrences.firstFrom(m_zone.toWall(from).addSecs(-LargestShiftSecs));
         w.isValid(); w = occurrences.nextAfter(w)) {
        const qint64 instant = m_zone.toInstant(w);
        if (instant < from)
            continue;
        // end is exclusive: for the minutes 09:00 to 09:02 it is 09:03, and an occurrence at 09:03
        // is left out.
        if (instant >= end)
            break;
        ++missed.count;
        lastAt = instant;
    }
    // With nothing counted lastAt is still NoMore, no real instant, so last stays invalid.
    if (missed.count > 0)
        missed.last = at(lastAt);
    return missed;
}

QDateTime DueTracker::nextOccurrence(const TAlarmInfo &alarm, const QDateTime &moment) const
{
    // The extra millisecond leaves out an occurrence exactly at moment.
    const qint64 next = firstAtOrAfter(Occurrences(alarm), moment.toMSecsSinceEpoch() + 1);
    return next == NoMore ? QDateTime() : at(next);
}

bool DueTracker::hasOccurrenceAfter(const TAlarmInfo &alarm, const QDateTime &moment) const
{
    return hasOccurrenceAfter(alarm, moment.toMSecsSinceEpoch());
}

bool DueTracker::hasOccurrenceAfter(const TAlarmInfo &alarm, qint64 msecs) const
{
    return firstAtOrAfter(Occurrences(alarm), msecs + 1) != NoMore;
}

} // namespace kestrin
