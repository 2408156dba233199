#pragma once

#include "clock.h"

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
};

// Minutes are compared as wall-clock readings (date and time of day, not instants), so an hour
// the clock repeats (daylight saving ends, a manual step back) is not handed out twice.
// armedFor: the minute the timer was armed for; lastHanded: the last minute handed out, invalid
// before the first; now: the time the timer fired.
MinuteStep nextMinuteStep(const QDateTime &armedFor, const QDateTime &lastHanded,
                          const QDateTime &now);

// Milliseconds from now until just after the wall clock reaches minute.
qint64 msecsUntilMinute(const QDateTime &minute, const QDateTime &now);

// Fires once for every wall-clock minute while the program runs, at the start of the minute.
// A single-shot precise timer is re-armed to the next minute boundary each time, so ticks never
// drift. A minute already handed out is never handed out again (also when the clock steps back);
// a minute whose tick came late is still handed out; minutes that passed while the machine slept
// are not caught up.
class MinuteTimer : public QObject
{
    Q_OBJECT
public:
    explicit MinuteTimer(const Clock &clock, QObject *parent = nullptr);
    void start();
    void stop();

Q_SIGNALS:
    // minute: the minute to examine, seconds and milliseconds zero.
    void minuteDue(const QDateTime &minute);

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
