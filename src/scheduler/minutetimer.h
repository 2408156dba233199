// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/clock.h"
#include "platform/walltimer.h"
#include "scheduler/missedreminders.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <vector>

namespace kestrin {

// What to do when the minute timer fires: the minutes to hand out, in order, and the minute to
// arm for next.
struct MinuteStep
{
    QList<QDateTime> due;
    WallMinute armFor;
    // Wall-clock minutes nobody examined: the machine slept, or the clock was set ahead.
    std::optional<MinuteRange> skipped;
    // The clock was set back: the minutes it has read since then are handed out again.
    bool steppedBack = false;
};

// The hour that the end of daylight saving repeats (the wall clock goes back, the instant does
// not) is not handed out again, so its reminders are not presented twice. Any other step back
// (the instant goes back) hands out every minute the clock can have read since it was set back:
// from the reading since stands for to now (at most MaxLateMinutes before now). A tick later than
// MaxLateMinutes hands out only the current minute and reports the minutes before it as skipped.
// armedFor: the minute the timer was armed for; lastQueued: the last minute handed out, invalid
// before the first; now: the time the timer fired; since: the time of the previous firing as the
// clock reads now (now less the time that really passed); invalid: now.
MinuteStep nextMinuteStep(const WallMinute &armedFor, const QDateTime &lastQueued,
                          const QDateTime &now, const QDateTime &since = QDateTime());

// Milliseconds from now until just after the wall clock reaches minute.
qint64 msecsUntilMinute(const WallMinute &minute, const QDateTime &now);

// Fires once for every wall-clock minute while the program runs, at the start of the minute.
// A single-shot timer is re-armed to the next minute boundary each time, so ticks never drift.
// A minute whose tick came late is still handed out; minutes that passed while the machine slept
// are reported as skipped, for the caller to catch up. Where the system tells of it (Linux), a
// clock set back or ahead is looked at as soon as it is set, not at the minute armed for.
class MinuteTimer : public QObject
{
    Q_OBJECT
public:
    explicit MinuteTimer(const Clock &clock, QObject *parent = nullptr);
    // examined: the last minute already examined (by the start-up catch-up or an earlier run);
    // invalid: the minute before the current one. The current minute is not handed out.
    void start(const QDateTime &examined = QDateTime());
    // No further minute is handed out; what was queued stays counted as not examined.
    void stop();
    // The machine has woken up: fire now instead of at the monotonic deadline armed before sleep.
    void wake();

    // Every minute up to and including this one has been examined to its end: its reminders have
    // been presented (their popups closed) or listed. A minute still queued, or whose handler has
    // not returned (it waits in a popup), is not examined yet, and neither is any after it.
    QDateTime examinedThrough() const;

Q_SIGNALS:
    // minute: the minute to examine, seconds and milliseconds zero.
    void minuteDue(const QDateTime &minute);
    // Wall-clock minutes went by unexamined; sent before the current minute is handed out.
    void minutesSkipped(const MinuteRange &range);
    // A handler of minuteDue or minutesSkipped has returned: examinedThrough() may have moved.
    void examined();

private:
    void fire();
    void arm();
    void handOut();

    const Clock &m_clock;
    WallTimer m_timer;
    QElapsedTimer m_sinceFiring; // real time, which a change of the clock does not move
    WallMinute m_armedFor;
    QDateTime m_lastQueued;
    QList<QDateTime> m_pending; // due, not yet handed out
    // For each handler still running, the last minute that can have been examined before it.
    std::vector<QDateTime> m_running;
    bool m_stopped = true;
};

} // namespace kestrin
