// SPDX-License-Identifier: GPL-3.0-or-later
// The wall-clock timer when the system's clock is set while it waits.
#include "clockstep.h"
#include "platform/walltimer.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrin;

class TestWallTimer : public QObject
{
    Q_OBJECT

private slots:
    // The change is told whether the owner reads it first or re-arms before it is read (as when
    // it re-arms on its own between the change and the event loop); either way the next wait
    // fires, and the change is told once.
    void clockSetWhileWaiting_data()
    {
        QTest::addColumn<bool>("rearmFirst");
        QTest::newRow("read, then re-armed") << false;
        QTest::newRow("re-armed before it is read") << true;
    }
    void clockSetWhileWaiting()
    {
        QFETCH(bool, rearmFirst);
        WallTimer timer;
        QSignalSpy fired(&timer, &WallTimer::timeout);
        QSignalSpy set(&timer, &WallTimer::clockSet);
        timer.start(60000);
        if (test::tellClockSet() != 0)
            QSKIP("this process may not set the clock");
        if (rearmFirst) {
            timer.start(300);
            QVERIFY(timer.isActive());
        }
        QTRY_COMPARE_WITH_TIMEOUT(set.count(), 1, 2000);
        QVERIFY(!timer.isActive());
        timer.start(50);
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 2000);
        QCOMPARE(set.count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWallTimer)
#include "tst_walltimer.moc"
