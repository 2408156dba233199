#pragma once

#include "clock.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace kestrin {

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
};

} // namespace kestrin
