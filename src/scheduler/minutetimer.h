// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"
#include "scheduler/missedreminders.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>

namespace kestrin {

// What to do when the minute timer fires: the minutes to hand out, in order, and the minute to
// arm for next.
struct MinuteStep
{
    QList<QDateTime> due;
    QDateTime armFor;
    // Wall-clock minutes nobody examined: the machine slept, or the clock was set ahead.
    std::optional<MinuteRange> skipped;
    // The clock was set back: what was handed out before no longer holds anything back.
    bool steppedBack = false;
};

// The hour that the end of daylight saving repeats (the wall clock goes back, the instant does
// not) is not handed out again, so its reminders are not presented twice. Any other step back
// (the instant goes back) hands out the new current minute. A tick later than MaxLateMinutes
// hands out only the current minute and reports the minutes before it as skipped.
// armedFor: the minute the timer was armed for; lastHanded: the last minute handed out, invalid
// before the first; now: the time the timer fired.
MinuteStep nextMinuteStep(const QDateTime &armedFor, const QDateTime &lastHanded,
                          const QDateTime &now);

// Milliseconds from now until just after the wall clock reaches minute.
qint64 msecsUntilMinute(const QDateTime &minute, const QDateTime &now);

// Fires once for every wall-clock minute while the program runs, at the start of the minute.
// A single-shot precise timer is re-armed to the next minute boundary each time, so ticks never
// drift. A minute whose tick came late is still handed out; minutes that passed while the machine
// slept are reported as skipped, for the caller to catch up.
class MinuteTimer : public QObject
{
    Q_OBJECT
public:
    explicit MinuteTimer(const Clock &clock, QObject *parent = nullptr);
    void start();
    void stop();
    // The machine has woken up: fire now instead of at the monotonic deadline armed before sleep.
    void wake();

Q_SIGNALS:
    // minute: the minute to examine, seconds and milliseconds zero.
    void minuteDue(const QDateTime &minute);
    // Wall-clock minutes from first to last (both included) went by unexamined; sent before the
    // current minute is handed out.
    void minutesSkipped(const QDateTime &first, const QDateTime &last);

private:
    void fire();
    void arm();

    const Clock &m_clock;
    QTimer m_timer;
    QDateTime m_armedFor;
    QDateTime m_lastHanded;
    QList<QDateTime> m_pending; // due, not yet handed out
};

} // namespace kestrin
