// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/minutetimer.h"
#include "testsupport.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>

using namespace kestrin;

using Minutes = QList<QDateTime>;

namespace {
QDateTime t(int hour, int minute, int second = 0, int ms = 0, int day = 15)
{
    return QDateTime(QDate(2001, 3, day), QTime(hour, minute, second, ms));
}
} // namespace

class TestMinuteTimer : public QObject
{
    Q_OBJECT

    test::TempHome m_home;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void step_data();
    void step();
    void waitsUntilJustAfterTheBoundary();
    void anHourOfDriftingFirings_data();
    void anHourOfDriftingFirings();
    void lateFiringHandsOutBothMinutes();
    void firingInsideALateHandler();
    void endOfDaylightSavingIsNotHandedTwice();
    void startOfDaylightSavingIsReportedSkipped();
    void stepBackHandsOutTheMinuteItLandedIn_data();
    void stepBackHandsOutTheMinuteItLandedIn();
    void stepBackAndSleepUnderTheRunningTimer();
    void queuedMinutesSurviveAStepBack();
    void minutesQueuedBehindAPopupComeAtOnce();
    void examinedOnceTheHandlersHaveReturned();
};

void TestMinuteTimer::step_data()
{
    QTest::addColumn<QDateTime>("armed");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<Minutes>("due");
    QTest::addColumn<QDateTime>("armFor");
    QTest::addColumn<QDateTime>("skippedFirst"); // invalid: nothing skipped
    QTest::addColumn<QDateTime>("skippedLast");
    const QDateTime none;

    QTest::newRow("first firing") << t(10, 31) << QDateTime() << t(10, 31, 0, 5)
                                  << Minutes{t(10, 31)} << t(10, 32) << none << none;
    QTest::newRow("on time") << t(10, 31) << t(10, 30) << t(10, 31, 0, 5) << Minutes{t(10, 31)}
                             << t(10, 32) << none << none;
    QTest::newRow("a little early")
        << t(10, 31) << t(10, 30) << t(10, 30, 59, 990) << Minutes{} << t(10, 31) << none << none;
    QTest::newRow("late into the next minute")
        << t(10, 31) << t(10, 30) << t(10, 32, 0, 400) << Minutes{t(10, 31), t(10, 32)} << t(10, 33)
        << none << none;
    QTest::newRow("two minutes late")
        << t(10, 31) << t(10, 30) << t(10, 33, 0, 100) << Minutes{t(10, 31), t(10, 32), t(10, 33)}
        << t(10, 34) << none << none;
    QTest::newRow("slept: only the current minute")
        << t(10, 31) << t(10, 30) << t(10, 34, 0, 100) << Minutes{t(10, 34)} << t(10, 35)
        << t(10, 31) << t(10, 33);
    QTest::newRow("slept for hours") << t(10, 31) << t(10, 30) << t(13, 7, 20) << Minutes{t(13, 7)}
                                     << t(13, 8) << t(10, 31) << t(13, 6);
    QTest::newRow("clock stepped back an hour")
        << t(10, 31) << t(10, 30) << t(9, 45, 10) << Minutes{t(9, 45)} << t(9, 46) << none << none;
    QTest::newRow("on from the new minute after the step back")
        << t(9, 46) << t(9, 45) << t(9, 46, 0, 5) << Minutes{t(9, 46)} << t(9, 47) << none << none;
    QTest::newRow("clock stepped back a minute") << t(10, 32) << t(10, 31) << t(10, 30, 30)
                                                 << Minutes{t(10, 30)} << t(10, 31) << none << none;
    QTest::newRow("clock stepped back a day")
        << t(10, 32, 0, 0, 16) << t(10, 31, 0, 0, 16) << t(10, 32, 0, 5) << Minutes{t(10, 32)}
        << t(10, 33) << none << none;
    const QDateTime yearAhead = t(10, 31).addYears(1);
    QTest::newRow("clock stepped back a year")
        << yearAhead.addSecs(60) << yearAhead << t(10, 32, 0, 5) << Minutes{t(10, 32)} << t(10, 33)
        << none << none;
    QTest::newRow("clock set ahead a day")
        << t(10, 31) << t(10, 30) << t(10, 31, 0, 5, 16) << Minutes{t(10, 31, 0, 0, 16)}
        << t(10, 32, 0, 0, 16) << t(10, 31) << t(10, 30, 0, 0, 16);
    QTest::newRow("caught up after the step back")
        << t(10, 31) << t(10, 30) << t(10, 31, 0, 5) << Minutes{t(10, 31)} << t(10, 32) << none
        << none;
    QTest::newRow("stepped back within a handed minute")
        << t(10, 32) << t(10, 31) << t(10, 31, 30) << Minutes{} << t(10, 32) << none << none;
    QTest::newRow("across midnight")
        << t(0, 0, 0, 0, 16) << t(23, 59) << t(0, 0, 0, 20, 16) << Minutes{t(0, 0, 0, 0, 16)}
        << t(0, 1, 0, 0, 16) << none << none;
}

void TestMinuteTimer::step()
{
    QFETCH(QDateTime, armed);
    QFETCH(QDateTime, last);
    QFETCH(QDateTime, now);
    QFETCH(Minutes, due);
    QFETCH(QDateTime, armFor);
    QFETCH(QDateTime, skippedFirst);
    QFETCH(QDateTime, skippedLast);

    const MinuteStep s = nextMinuteStep(armed, last, now);
    QCOMPARE(s.due, due);
    QCOMPARE(s.armFor, WallMinute(armFor));
    QCOMPARE(s.skipped.has_value(), skippedFirst.isValid());
    if (s.skipped) {
        QCOMPARE(s.skipped->first, WallMinute(skippedFirst));
        QCOMPARE(s.skipped->last, WallMinute(skippedLast));
    }
}

void TestMinuteTimer::waitsUntilJustAfterTheBoundary()
{
    QCOMPARE(msecsUntilMinute(t(10, 31), t(10, 30)), 60005);
    QCOMPARE(msecsUntilMinute(t(10, 31), t(10, 30, 59, 500)), 505);
    QCOMPARE(msecsUntilMinute(t(0, 0, 0, 0, 16), t(23, 59, 30)), 30005);
    QCOMPARE(msecsUntilMinute(t(10, 31), t(10, 31, 0, 2)), 5); // already there: fire at once
}

void TestMinuteTimer::anHourOfDriftingFirings_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 7u, 42u, 2026u})
        QTest::addRow("seed %u", seed) << seed;
}

void TestMinuteTimer::anHourOfDriftingFirings()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    test::FakeClock clock(t(10, 30, 20));

    // What MinuteTimer does, with each firing early or late by up to 3 seconds.
    WallMinute armed = t(10, 31);
    QDateTime last;
    Minutes handed;
    while (clock.now() < t(11, 31)) {
        const qint64 wait = msecsUntilMinute(armed, clock.now());
        const qint64 drift = random.bounded(-3000, 3001);
        clock.set(clock.now().addMSecs(std::max<qint64>(1, wait + drift)));
        const MinuteStep s = nextMinuteStep(armed, last, clock.now());
        for (const QDateTime &m : s.due) {
            QVERIFY2(m <= clock.now(), "a minute was handed out before it began");
            handed << m;
            last = m;
        }
        armed = s.armFor;
    }

    QCOMPARE(handed.first(), t(10, 31));
    QVERIFY(handed.size() >= 60);
    for (qsizetype i = 1; i < handed.size(); ++i)
        QCOMPARE(handed[i], handed[i - 1].addSecs(60));
}

void TestMinuteTimer::lateFiringHandsOutBothMinutes()
{
    test::FakeClock clock(t(10, 30, 59, 990));
    MinuteTimer timer(clock);
    QSignalSpy spy(&timer, &MinuteTimer::minuteDue);
    timer.start();
    // The machine was busy: the timer runs when the wall clock is already in the next minute.
    clock.set(t(10, 32, 0, 100));
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(0).at(0).toDateTime(), t(10, 31));
    QCOMPARE(spy.at(1).at(0).toDateTime(), t(10, 32));
    timer.stop();
}

void TestMinuteTimer::firingInsideALateHandler()
{
    test::FakeClock clock(t(10, 30, 59, 990));
    MinuteTimer timer(clock);
    Minutes handed;
    // The first firing comes two minutes late, so 10:31 and 10:32 are both due; 10:31's handler
    // sits in a popup's event loop until the timer has fired once more, in 10:33.
    connect(&timer, &MinuteTimer::minuteDue, this, [&](const QDateTime &minute) {
        handed << minute;
        if (minute == t(10, 31)) {
            clock.set(t(10, 33, 0, 50));
            QTRY_VERIFY_WITH_TIMEOUT(handed.contains(t(10, 33)), 3000);
        }
    });
    timer.start();
    clock.set(t(10, 32, 59, 990));

    QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 3, 3000);
    QTest::qWait(50);
    QCOMPARE(handed, (Minutes{t(10, 31), t(10, 32), t(10, 33)}));
    timer.stop();
}

namespace {

// What the timer hands out and reports skipped, firing on time for minutes minutes from 01:30 in
// Berlin on day (wall-clock minutes are what it is armed for).
struct Night
{
    QStringList handed; // "HH:mm"
    QList<MinuteRange> skipped;
    bool steppedBack = false;
};

Night nightInBerlin(const QDate &day, int minutes)
{
    const QTimeZone berlin("Europe/Berlin");
    QDateTime now = QDateTime(day, QTime(1, 30, 0, 5), berlin);
    WallMinute armed(day, QTime(1, 30));
    QDateTime last;
    Night night;
    for (int i = 0; i < minutes; ++i, now = now.addSecs(60)) {
        const MinuteStep s = nextMinuteStep(armed, last, now);
        if (s.skipped)
            night.skipped << *s.skipped;
        night.steppedBack = night.steppedBack || s.steppedBack;
        for (const QDateTime &m : s.due) {
            night.handed << m.toString(QStringLiteral("HH:mm"));
            last = m;
        }
        armed = s.armFor;
    }
    return night;
}

} // namespace

void TestMinuteTimer::endOfDaylightSavingIsNotHandedTwice()
{
    // 25 October 2026, Berlin: at 03:00 summer time the clock goes back to 02:00.
    QVERIFY(QTimeZone("Europe/Berlin").isValid());
    const Night night = nightInBerlin(QDate(2026, 10, 25), 180);
    QVERIFY(night.skipped.isEmpty());
    QVERIFY(!night.steppedBack);
    // Every wall-clock minute from 01:30 to 03:29 once: the repeated hour is not handed again.
    const QStringList &handed = night.handed;
    QCOMPARE(handed.size(), 120);
    QCOMPARE(handed.first(), QStringLiteral("01:30"));
    QCOMPARE(handed.last(), QStringLiteral("03:29"));
    QCOMPARE(handed.count(QStringLiteral("02:30")), 1);
    QCOMPARE(QSet<QString>(handed.begin(), handed.end()).size(), 120);
}

void TestMinuteTimer::startOfDaylightSavingIsReportedSkipped()
{
    // 30 March 2031, Berlin: at 02:00 winter time the clock goes on to 03:00.
    const QTimeZone berlin("Europe/Berlin");
    QVERIFY(berlin.isValid());
    const Night night = nightInBerlin(QDate(2031, 3, 30), 60);
    // The readings the clock skipped, which no QDateTime of that zone can hold.
    QCOMPARE(night.skipped.size(), 1);
    QCOMPARE(night.skipped[0].first, WallMinute(QDate(2031, 3, 30), QTime(2, 0)));
    QCOMPARE(night.skipped[0].last, WallMinute(QDate(2031, 3, 30), QTime(2, 59)));
    QCOMPARE(night.skipped[0].zone, berlin);
    QCOMPARE(night.handed.size(), 60);
    QCOMPARE(night.handed.mid(29, 2), (QStringList{"01:59", "03:00"}));
}

void TestMinuteTimer::stepBackHandsOutTheMinuteItLandedIn_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("elapsed"); // real seconds since the timer last fired; -1: unknown
    QTest::addColumn<Minutes>("due");

    // Armed for 10:41 after 10:40 was handed out; the timer fires on real time, a minute on.
    // Set back to 10:10:30 at 10:40:30, the clock reads 10:11:00 when it fires.
    QTest::newRow("half an hour back") << t(10, 11, 0, 5) << 60 << Minutes{t(10, 10), t(10, 11)};
    QTest::newRow("a day back") << t(10, 11, 0, 5, 14) << 60
                                << Minutes{t(10, 10, 0, 0, 14), t(10, 11, 0, 0, 14)};
    // Set back just now, woken at once (the machine woke, a time server stepped it).
    QTest::newRow("within the minute it reads") << t(10, 11, 30) << 2 << Minutes{t(10, 11)};
    QTest::newRow("time passed unknown") << t(10, 11, 30) << -1 << Minutes{t(10, 11)};
    // After a long sleep nobody knows when the step came: the last minutes only.
    QTest::newRow("asleep for an hour")
        << t(10, 11, 0, 5) << 3600 << Minutes{t(10, 9), t(10, 10), t(10, 11)};
}

void TestMinuteTimer::stepBackHandsOutTheMinuteItLandedIn()
{
    QFETCH(QDateTime, now);
    QFETCH(int, elapsed);
    QFETCH(Minutes, due);
    const QDateTime since = elapsed < 0 ? QDateTime() : now.addSecs(-elapsed);
    const MinuteStep s = nextMinuteStep(t(10, 41), t(10, 40), now, since);
    QVERIFY(s.steppedBack);
    QCOMPARE(s.due, due);
    QCOMPARE(s.armFor, WallMinute(now).addMinutes(1));
    QVERIFY(!s.skipped);
}

void TestMinuteTimer::stepBackAndSleepUnderTheRunningTimer()
{
    test::FakeClock clock(t(10, 30, 59, 990, 16));
    MinuteTimer timer(clock);
    Minutes handed;
    QList<MinuteRange> skipped;
    connect(&timer, &MinuteTimer::minuteDue, this, [&](const QDateTime &m) { handed << m; });
    connect(&timer, &MinuteTimer::minutesSkipped, this,
            [&](const MinuteRange &range) { skipped << range; });
    timer.start();
    clock.set(t(10, 31, 0, 10, 16));
    QTRY_COMPARE(handed.size(), 1);

    // A clock a day ahead is corrected: the minutes of the day before count again. (Well into
    // the minute: the fake clock stands still while real time passes.)
    clock.set(t(10, 31, 20));
    timer.wake();
    QTRY_COMPARE(handed.size(), 2);
    QCOMPARE(handed.at(1), t(10, 31));
    clock.set(t(10, 32, 0, 20));
    timer.wake();
    QTRY_COMPARE(handed.size(), 3);
    QCOMPARE(handed.at(2), t(10, 32));

    // The machine sleeps from 10:32 to 10:47: woken, the timer fires at once and reports the gap.
    clock.set(t(10, 47, 12));
    timer.wake();
    QTRY_COMPARE(handed.size(), 4);
    QCOMPARE(handed.at(3), t(10, 47));
    QCOMPARE(skipped, (QList<MinuteRange>{{t(10, 33), t(10, 46)}}));
    timer.stop();
}

void TestMinuteTimer::queuedMinutesSurviveAStepBack()
{
    test::FakeClock clock(t(10, 30, 59, 990));
    MinuteTimer timer(clock);
    Minutes handed;
    // The first firing comes two minutes late: 10:31 to 10:33 are due. While 10:31's popup is
    // open the clock is set back 20 minutes and the timer fires again.
    connect(&timer, &MinuteTimer::minuteDue, this, [&](const QDateTime &minute) {
        handed << minute;
        if (minute == t(10, 31)) {
            clock.set(t(10, 13, 40));
            timer.wake();
            QTRY_VERIFY_WITH_TIMEOUT(handed.contains(t(10, 13)), 3000);
        }
    });
    timer.start();
    clock.set(t(10, 33, 0, 50));
    QTRY_VERIFY_WITH_TIMEOUT(handed.size() >= 4, 3000);
    QTest::qWait(50);
    std::sort(handed.begin(), handed.end());
    QCOMPARE(handed, (Minutes{t(10, 13), t(10, 31), t(10, 32), t(10, 33)}));
    timer.stop();
}

void TestMinuteTimer::minutesQueuedBehindAPopupComeAtOnce()
{
    test::FakeClock clock(t(10, 2, 59, 990));
    MinuteTimer timer(clock);
    Minutes handed;
    bool popupOpen = false;
    Minutes whilePopupOpen;
    // A short jump ahead: the timer fires with 10:03 and 10:04 to examine, and 10:03's popup
    // stays open for a moment. 10:04 must not wait for it to close.
    connect(&timer, &MinuteTimer::minuteDue, this, [&](const QDateTime &minute) {
        handed << minute;
        if (popupOpen)
            whilePopupOpen << minute;
        if (minute == t(10, 3)) {
            popupOpen = true;
            QTest::qWait(300); // the popup's event loop
            popupOpen = false;
        }
    });
    timer.start();
    clock.set(t(10, 4, 0, 50));
    QTRY_COMPARE_WITH_TIMEOUT(handed.size(), 2, 3000);
    QCOMPARE(handed, (Minutes{t(10, 3), t(10, 4)}));
    QCOMPARE(whilePopupOpen, Minutes{t(10, 4)});
    timer.stop();
}

void TestMinuteTimer::examinedOnceTheHandlersHaveReturned()
{
    test::FakeClock clock(t(10, 30, 59, 990));
    MinuteTimer timer(clock);
    QSignalSpy examined(&timer, &MinuteTimer::examined);
    QList<QDateTime> seenInside;
    // 10:31's popup stays open while 10:32 is handed out (the tick came late) and examined in it.
    connect(&timer, &MinuteTimer::minuteDue, this, [&](const QDateTime &minute) {
        seenInside << timer.examinedThrough();
        if (minute == t(10, 31)) {
            QTRY_VERIFY_WITH_TIMEOUT(examined.count() == 1, 3000);
            seenInside << timer.examinedThrough(); // 10:32 done, 10:31 still open
        }
    });
    timer.start(t(10, 30));
    QCOMPARE(timer.examinedThrough(), t(10, 30));
    clock.set(t(10, 32, 0, 50));
    QTRY_COMPARE_WITH_TIMEOUT(examined.count(), 2, 3000);
    QCOMPARE(seenInside, (QList<QDateTime>{t(10, 30), t(10, 30), t(10, 30)}));
    QCOMPARE(timer.examinedThrough(), t(10, 32));

    // A minute still queued when the timer stops (the session ends) was not examined.
    connect(&timer, &MinuteTimer::minuteDue, this, [&](const QDateTime &minute) {
        if (minute == t(10, 33))
            timer.stop();
    });
    clock.set(t(10, 34, 0, 50));
    timer.wake();
    QTRY_VERIFY_WITH_TIMEOUT(examined.count() >= 3, 3000);
    QTest::qWait(50);
    QCOMPARE(timer.examinedThrough(), t(10, 33));
}

QTEST_GUILESS_MAIN(TestMinuteTimer)
#include "tst_minutetimer.moc"
