// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/minutetimer.h"

#include "store/datetimevalue.h"

#include <algorithm>

namespace kestrin {

namespace {

// Timers may fire a little early; aiming just past the boundary keeps the tick in its minute.
constexpr qint64 BoundaryMarginMs = 5;
// A longer gap between the armed minute and now means the machine slept (or the clock was set
// ahead): the minutes in it are reported as skipped rather than handed out one by one.
constexpr qint64 MaxLateMinutes = 2;

// Minutes since the date-time epoch as the wall clock reads them.
qint64 wallMinute(const QDateTime &t)
{
    const QTime time = t.time();
    return dateTimeEpoch().daysTo(t.date()) * 1440 + time.hour() * 60 + time.minute();
}

QDateTime fromWallMinute(qint64 m)
{
    const qint64 days = m / 1440;
    const int ofDay = static_cast<int>(m % 1440);
    return QDateTime(dateTimeEpoch().addDays(days), QTime(ofDay / 60, ofDay % 60));
}

} // namespace

MinuteStep nextMinuteStep(const QDateTime &armedFor, const QDateTime &lastHanded,
                          const QDateTime &now)
{
    MinuteStep step;
    const qint64 current = wallMinute(now);
    step.armFor = fromWallMinute(current + 1);
    // The minute as an instant, so that a wall-clock reading the clock repeats stays what it is.
    const QTime nowTime = now.time();
    const QDateTime currentMinute = now.addMSecs(-(nowTime.second() * 1000LL + nowTime.msec()));

    if (lastHanded.isValid() && currentMinute < lastHanded) {
        // Set back by hand (or by a time server): go on from the minute the clock reads now.
        step.steppedBack = true;
        step.due.append(currentMinute);
        return step;
    }

    const qint64 armed = wallMinute(armedFor);
    qint64 first = armed;
    if (lastHanded.isValid())
        first = std::max(first, wallMinute(lastHanded) + 1);
    if (current < first)
        return step; // early, or in the hour that the end of daylight saving repeats
    if (current - armed > MaxLateMinutes) {
        step.skipped = MinuteRange{fromWallMinute(first), fromWallMinute(current - 1)};
        first = current;
    }
    for (qint64 m = first; m <= current; ++m)
        step.due.append(currentMinute.addSecs(-60 * (current - m)));
    return step;
}

qint64 msecsUntilMinute(const QDateTime &minute, const QDateTime &now)
{
    // Wall-clock difference, so a daylight-saving jump does not stretch the wait by an hour.
    const qint64 minutes = wallMinute(minute) - wallMinute(now);
    const qint64 intoMinute = now.time().second() * 1000LL + now.time().msec();
    return std::max<qint64>(0, minutes * 60000 - intoMinute) + BoundaryMarginMs;
}

MinuteTimer::MinuteTimer(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MinuteTimer::fire);
}

void MinuteTimer::start()
{
    // The minute the program starts in is not handed out: the first tick is the next minute.
    m_armedFor = fromWallMinute(wallMinute(m_clock.now()) + 1);
    arm();
}

void MinuteTimer::stop()
{
    m_timer.stop();
    m_pending.clear();
}

void MinuteTimer::wake()
{
    if (m_timer.isActive())
        m_timer.start(0);
}

void MinuteTimer::arm()
{
    const qint64 wait = msecsUntilMinute(m_armedFor, m_clock.now());
    m_timer.start(static_cast<int>(std::min<qint64>(wait, 24LL * 3600 * 1000)));
}

void MinuteTimer::fire()
{
    const MinuteStep step = nextMinuteStep(m_armedFor, m_lastHanded, m_clock.now());
    m_armedFor = step.armFor;
    if (step.steppedBack) {
        m_pending.clear();
        m_lastHanded = QDateTime();
    }
    for (const QDateTime &minute : step.due)
        if (m_pending.isEmpty() || wallMinute(minute) > wallMinute(m_pending.last()))
            m_pending.append(minute);
    // Re-arm before handing out: a handler may sit in a modal popup for minutes, and the minutes
    // that pass meanwhile must still get their ticks.
    arm();
    if (step.skipped)
        Q_EMIT minutesSkipped(step.skipped->first, step.skipped->last);
    // The queue is shared with the firings nested in a handler's popup: a nested firing first
    // hands out what an outer one still had queued, so no minute is lost or handed out twice.
    while (!m_pending.isEmpty()) {
        const QDateTime minute = m_pending.takeFirst();
        if (m_lastHanded.isValid() && wallMinute(minute) <= wallMinute(m_lastHanded))
            continue;
        m_lastHanded = minute;
        Q_EMIT minuteDue(minute);
    }
}

} // namespace kestrin
