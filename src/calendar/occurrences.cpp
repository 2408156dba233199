// SPDX-License-Identifier: GPL-3.0-or-later
#include "calendar/occurrences.h"

#include "calendar/schedule.h"
#include "store/alarminfo.h"

#include <algorithm>

namespace kestrin {

// Works out when a reminder falls due. The constructor settles the anchor and one of three states:
// never, the anchor alone (no m_expansion), or an expansion of the schedule's rule or of the one
// plainRule makes from a plain kind. firstFrom searches and passes over exceptions, and between
// steps through it by way of nextAfter. Once the end of a COUNT has been worked out,
// keepLastOfCount hands it to the schedule, which the constructor asks for it first.
RecurrenceRule Occurrences::plainRule(qint32 frequency, bool endless, const QDate &untilDate)
{
    RecurrenceRule rule;
    switch (frequency) {
    case FreqWeekly:
        rule.frequency = RecurrenceRule::Weekly;
        break;
    case FreqMonthly:
        rule.frequency = RecurrenceRule::Monthly;
        break;
    case FreqAnnually:
        rule.frequency = RecurrenceRule::Yearly;
        break;
    default:
        rule.frequency = RecurrenceRule::Daily;
        break;
    }
    // The end date counts as a whole day, whatever the time of the reminder.
    if (!endless)
        rule.until = WallTime(untilDate, QTime(23, 59, 59));
    return rule;
}

Occurrences::Occurrences(const TAlarmInfo &alarm)
{
    m_anchor = WallTime(valueToDate(alarm.StartDate), valueToTime(alarm.AlarmTime));
    if (!m_anchor.isValid()) {
        m_never = true;
        return;
    }
    // Whole seconds: the data file keeps no more.
    m_anchor = WallTime::fromSecs(m_anchor.secs());
    if (alarm.schedule) {
        m_exceptions = alarm.schedule->exceptions();
        if (const std::optional<RecurrenceRule> &rule = alarm.schedule->rule()) {
            m_expansion.emplace(*rule, m_anchor);
            if (rule->count > 0) {
                // The end of a COUNT is found by stepping through its occurrences from the anchor;
                // a known end saves that walk.
                if (const std::optional<WallTime> known = alarm.schedule->lastOfCount(m_anchor))
                    m_expansion->knowLast(*known);
                else
                    m_countOf = alarm.schedule; // told once worked out
            }
            return;
        }
    }
    if (alarm.Frequency == FreqOnce)
        return;
    if (!isValidFrequency(alarm.Frequency)) {
        m_never = true;
        return;
    }
    m_expansion.emplace(plainRule(alarm.Frequency, alarm.Forever, valueToDate(alarm.UntilDate)),
                        m_anchor);
}

bool Occurrences::excluded(const WallTime &at) const
{
    // The search is right only while m_exceptions is in ascending order; the constructor takes the
    // list as the schedule gives it.
    return std::binary_search(m_exceptions.begin(), m_exceptions.end(), at);
}

void Occurrences::keepLastOfCount() const
{
    if (!m_countOf)
        return;
    // m_countOf is set only together with m_expansion, so the expansion exists here. Letting go of
    // the schedule afterwards makes this happen once.
    if (const std::optional<WallTime> last = m_expansion->knownLast()) {
        m_countOf->keepLastOfCount(m_anchor, *last);
        m_countOf.reset();
    }
}

WallTime Occurrences::firstFrom(const WallTime &from) const
{
    if (m_never)
        return {};
    WallTime at;
    if (!m_expansion)
        at = from <= m_anchor ? m_anchor : WallTime();
    else
        at = m_expansion->firstFrom(from);
    // Occurrences are whole seconds, so one second on is the smallest step that leaves the
    // excluded one behind without missing another.
    while (at.isValid() && excluded(at))
        at = m_expansion ? m_expansion->firstFrom(at.addSecs(1)) : WallTime();
    keepLastOfCount();
    return at;
}

WallTime Occurrences::last() const
{
    if (m_never)
        return {};
    WallTime at = m_expansion ? m_expansion->last() : m_anchor;
    keepLastOfCount();
    if (!at.isValid() || !excluded(at))
        return at;
    // The last one is an exception: the one before it that is not.
    WallTime kept;
    m_expansion->forEach(m_anchor, at, [&](const WallTime &w) {
        if (!excluded(w))
            kept = w;
        return true;
    });
    return kept;
}

QList<WallTime> Occurrences::between(const WallTime &from, const WallTime &to, int limit) const
{
    QList<WallTime> out;
    for (WallTime at = firstFrom(from); at.isValid() && at <= to && out.size() < limit;
         at = nextAfter(at))
        out << at;
    return out;
}

} // namespace kestrin
