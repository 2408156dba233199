// SPDX-License-Identifier: GPL-3.0-or-later
// The wall-clock timer when the system's clock is set while it waits.
#include "platform/walltimer.h"

#include <QSignalSpy>
#include <QtTest>
#include <cerrno>
#include <sys/timex.h>

using namespace kestrin;

namespace {

// Tells the system that its clock was set, without moving it: a step of one nanosecond ahead and
// one back. False where this process may not set the clock.
bool tellClockSet()
{
    for (const long ns : {1L, -1L}) {
        timex step{};
        step.modes = ADJ_SETOFFSET | ADJ_NANO;
        step.time.tv_sec = ns < 0 ? -1 : 0;
        step.time.tv_usec = ns < 0 ? 1000000000L + ns : ns; // nanoseconds, with ADJ_NANO
        if (::clock_adjtime(CLOCK_REALTIME, &step) < 0)
            return false;
    }
    return true;
}

} // namespace

class TestWallTimer : public QObject
{
    Q_OBJECT

private slots:
    void clockSetWhileWaiting()
    {
        WallTimer timer;
        QSignalSpy fired(&timer, &WallTimer::timeout);
        QSignalSpy set(&timer, &WallTimer::clockSet);
        timer.start(60000);
        if (!tellClockSet())
            QSKIP("this process may not set the clock");
        QTRY_COMPARE_WITH_TIMEOUT(set.count(), 1, 2000);
        QVERIFY(!timer.isActive());
        timer.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 2000);
    }

    // Re-armed before the change was read (as when the owner re-arms on its own between the
    // change and the event loop): the new wait still fires, and the change is still told.
    void clockSetBeforeRearming()
    {
        WallTimer timer;
        QSignalSpy fired(&timer, &WallTimer::timeout);
        QSignalSpy set(&timer, &WallTimer::clockSet);
        timer.start(60000);
        if (!tellClockSet())
            QSKIP("this process may not set the clock");
        timer.start(300);
        QVERIFY(timer.isActive());
        QTRY_COMPARE_WITH_TIMEOUT(set.count(), 1, 2000);
        timer.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 2000);
        QCOMPARE(set.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWallTimer)
#include "tst_walltimer.moc"
