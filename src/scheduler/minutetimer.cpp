// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/minutetimer.h"

#include <algorithm>

namespace kestrin {

namespace {

// Timers may fire a little early; aiming just past the boundary keeps the tick in its minute.
constexpr qint64 BoundaryMarginMs = 5;
// A longer gap between the armed minute and now means the machine slept (or the clock was set
// ahead): the minutes in it are reported as skipped rather than handed out one by one.
constexpr qint64 MaxLateMinutes = 2;

// Counts a handler as running for as long as it has not returned, also when it throws.
class Running
{
public:
    Running(std::vector<QDateTime> &running, const QDateTime &examinedBefore) : m_running(running)
    {
        m_running.push_back(examinedBefore);
    }
    ~Running() { m_running.pop_back(); }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    std::vector<QDateTime> &m_running;
};

} // namespace

MinuteStep nextMinuteStep(const WallMinute &armedFor, const QDateTime &lastQueued,
                          const QDateTime &now, const QDateTime &since)
{
    MinuteStep step;
    const WallMinute current(now);
    step.armFor = current.addMinutes(1);
    // The minute as an instant, so that a wall-clock reading the clock repeats stays what it is.
    const QDateTime currentMinute = minuteOf(now);

    if (lastQueued.isValid() && currentMinute < lastQueued) {
        // Set back by hand (or by a time server): the minute the clock landed in may lie before
        // the one it reads now, and must not go unexamined.
        step.steppedBack = true;
        QDateTime from = currentMinute;
        if (since.isValid() && since < now)
            from = std::clamp(minuteOf(since), currentMinute.addSecs(-60 * MaxLateMinutes),
                              currentMinute);
        for (QDateTime m = from; m <= currentMinute; m = m.addSecs(60))
            step.due.append(m);
        return step;
    }

    const qint64 armed = armedFor.index();
    qint64 first = armed;
    if (lastQueued.isValid())
        first = std::max(first, WallMinute(lastQueued).index() + 1);
    const qint64 currentIndex = current.index();
    if (currentIndex < first)
        return step; // early, or in the hour that the end of daylight saving repeats
    if (currentIndex - armed > MaxLateMinutes) {
        step.skipped =
            MinuteRange{WallMinute::fromIndex(first), current.addMinutes(-1), clockZoneOf(now)};
        first = currentIndex;
    }
    for (qint64 m = first; m <= currentIndex; ++m)
        step.due.append(currentMinute.addSecs(-60 * (currentIndex - m)));
    return step;
}

qint64 msecsUntilMinute(const WallMinute &minute, const QDateTime &now)
{
    // Wall-clock difference, so a daylight-saving jump does not stretch the wait by an hour.
    const qint64 minutes = minute.index() - WallMinute(now).index();
    const qint64 intoMinute = now.time().second() * 1000LL + now.time().msec();
    return std::max<qint64>(0, minutes * 60000 - intoMinute) + BoundaryMarginMs;
}

MinuteTimer::MinuteTimer(const Clock &clock, QObject *parent) : QObject(parent), m_clock(clock)
{
    connect(&m_timer, &WallTimer::timeout, this, &MinuteTimer::fire);
    // Set back or ahead: the minute the clock reads now is what counts, at once.
    connect(&m_timer, &WallTimer::clockSet, this, [this] {
        if (!m_stopped)
            fire();
    });
}

void MinuteTimer::start(const QDateTime &examined)
{
    const QDateTime now = m_clock.now();
    m_stopped = false;
    m_pending.clear();
    m_lastQueued = examined.isValid() ? examined : minuteOf(now).addSecs(-60);
    // The minute the program starts in is not handed out: the first tick is the next minute.
    m_armedFor = WallMinute(now).addMinutes(1);
    m_sinceFiring.start();
    arm();
}

void MinuteTimer::stop()
{
    m_stopped = true;
    m_timer.stop();
}

void MinuteTimer::wake()
{
    if (m_timer.isActive())
        m_timer.start(0);
}

QDateTime MinuteTimer::examinedThrough() const
{
    QDateTime through = m_lastQueued;
    for (const QDateTime &minute : m_pending)
        through = std::min(through, minute.addSecs(-60));
    for (const QDateTime &before : m_running)
        through = std::min(through, before);
    return through;
}

void MinuteTimer::arm()
{
    const qint64 wait = msecsUntilMinute(m_armedFor, m_clock.now());
    m_timer.start(std::min<qint64>(wait, 24LL * 3600 * 1000));
}

void MinuteTimer::fire()
{
    const QDateTime now = m_clock.now();
    const QDateTime since = now.addMSecs(-m_sinceFiring.restart());
    const QDateTime before = m_lastQueued;
    const MinuteStep step = nextMinuteStep(m_armedFor, m_lastQueued, now, since);
    m_armedFor = step.armFor;
    // Queued behind what an outer firing still hands out, even after a step back: a minute
    // waiting behind an open popup is not dropped.
    for (const QDateTime &minute : step.due) {
        m_pending.append(minute);
        m_lastQueued = minute;
    }
    // Re-arm before handing out: a handler may sit in a modal popup for minutes, and the minutes
    // that pass meanwhile must still get their ticks.
    arm();
    if (step.skipped) {
        {
            const Running running(m_running, before);
            Q_EMIT minutesSkipped(*step.skipped);
        }
        Q_EMIT examined();
    }
    handOut();
}

void MinuteTimer::handOut()
{
    // The queue is shared with the firings nested in a handler's popup: a nested firing first
    // hands out what an outer one still had queued, so no minute is lost or handed out twice.
    while (!m_stopped && !m_pending.isEmpty()) {
        const QDateTime minute = m_pending.takeFirst();
        // A handler may wait in a popup: the minutes queued behind this one are then handed out
        // from the popup's event loop at once, not after it has closed.
        if (!m_pending.isEmpty())
            QMetaObject::invokeMethod(this, &MinuteTimer::handOut, Qt::QueuedConnection);
        {
            const Running running(m_running, minute.addSecs(-60));
            Q_EMIT minuteDue(minute);
        }
        Q_EMIT examined();
    }
}

} // namespace kestrin
