// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/duerules.h"
#include "testsupport.h"

#include <QTest>

using namespace kestrin;

// Checks the rules that decide whether a reminder is shown on a day, whether it is removed, and
// whether a minute is its minute. Qt Test fills a table from the _data slot of the same name and
// runs each check once per row. decide() puts a whole TAlarmInfo through decideDue(), dayMatch()
// asks dayMatches() and then puts the same question to decideDue(), and minuteOnly() covers
// atMinute(). The decide rows are offsets from a clock that no check moves, so the results do not
// depend on the day the tests run.
class TestDueRules : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    test::FakeClock m_clock; // 15 March 2001, a Thursday
    // Some offsets in decide_data() hold only for this date: 28 days back is 15 February 2001 and
    // 365 days back is 15 March 2000. With another date a matching row could stop matching.
    QDate today() const { return m_clock.now().date(); }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void decide_data();
    void decide();
    void dayMatch_data();
    void dayMatch();
    void minuteOnly_data();
    void minuteOnly();
};

void TestDueRules::decide_data()
{
    // Values are streamed in the order the columns are added and checked against their types, so a
    // new column needs a value at the same place in every row.
    QTest::addColumn<int>("frequency");
    QTest::addColumn<int>("startOffset"); // days from today
    QTest::addColumn<bool>("isForever");
    QTest::addColumn<int>("untilOffset");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("deleteAfterLast");
    QTest::addColumn<bool>("present");
    QTest::addColumn<bool>("remove");

    // clang-format off
    QTest::newRow("once today")                   << 0 <<  0 << false <<  0 << true  << false << true  << false;
    QTest::newRow("once today, delete after")     << 0 <<  0 << false <<  0 << true  << true  << true  << true;
    // present and remove are separate answers: the enabled reminder above is shown and removed by
    // one decision, this disabled one is removed without being shown.
    QTest::newRow("once today, disabled, delete") << 0 <<  0 << false <<  0 << false << true  << false << true;
    QTest::newRow("once today, disabled")         << 0 <<  0 << false <<  0 << false << false << false << false;
    QTest::newRow("once passed, delete after")    << 0 << -3 << false << -3 << true  << true  << false << true;
    QTest::newRow("once passed, kept")            << 0 << -3 << false << -3 << true  << false << false << false;
    QTest::newRow("once ahead, delete after")     << 0 <<  2 << false <<  2 << true  << true  << false << false;
    QTest::newRow("once forever set is ignored")  << 0 <<  0 << true  <<  0 << true  << true  << true  << true;

    // The end date lies nine days back, but Forever makes it irrelevant.
    QTest::newRow("daily start today forever")    << 1 <<  0 << true  << -9 << true  << false << true  << false;
    // The start day treats the end differently from later days. An end on or before the start day
    // removes the reminder while it is being shown; on a later day, as in "daily last day", an end
    // equal to today still leaves it in the list.
    QTest::newRow("daily start today, ends today")<< 1 <<  0 << false <<  0 << true  << false << true  << true;
    QTest::newRow("daily start today, end before")<< 1 <<  0 << false << -1 << true  << false << true  << true;
    QTest::newRow("daily start today, ends later")<< 1 <<  0 << false <<  1 << true  << false << true  << false;
    QTest::newRow("daily start today, disabled")  << 1 <<  0 << false <<  0 << false << false << false << true;
    QTest::newRow("daily running forever")        << 1 << -5 << true  << -1 << true  << true  << true  << false;
    QTest::newRow("daily last day")               << 1 << -5 << false <<  0 << true  << false << true  << false;
    QTest::newRow("daily before its end")         << 1 << -5 << false <<  4 << true  << false << true  << false;
    QTest::newRow("daily ended")                  << 1 << -5 << false << -1 << true  << false << false << true;
    QTest::newRow("daily ended, disabled")        << 1 << -5 << false << -1 << false << false << false << true;
    QTest::newRow("daily running, disabled")      << 1 << -5 << false <<  4 << false << false << false << false;
    // Before the start day nothing happens, even with the end already past.
    QTest::newRow("daily ahead, ended")           << 1 <<  1 << false << -1 << true  << true  << false << false;

    QTest::newRow("weekly, its weekday")          << 2 << -7 << true  <<  0 << true  << false << true  << false;
    QTest::newRow("weekly, other weekday")        << 2 << -6 << true  <<  0 << true  << false << false << false;
    // An ended reminder is removed only on a day its pattern matches. This one started on Friday 9
    // March, so Thursday the 15th leaves it alone; the next one started on Thursday the 1st and is
    // removed.
    QTest::newRow("weekly ended, other weekday")  << 2 << -6 << false << -1 << true  << false << false << false;
    QTest::newRow("weekly ended, its weekday")    << 2 << -14 << false << -7 << true << false << false << true;
    QTest::newRow("monthly, its day")             << 3 << -28 << true <<  0 << true  << false << true  << false;
    QTest::newRow("monthly, other day")           << 3 << -27 << true <<  0 << true  << false << false << false;
    QTest::newRow("annually, its day")            << 4 << -365 << true << 0 << true  << false << true  << false;
    QTest::newRow("annually ended, other day")    << 4 << -364 << false << -1 << true << false << false << false;

    // A frequency outside 0 to 4 is neither shown nor removed, even with DeleteAfterLast set, so
    // an entry with an unknown code stays in the list.
    QTest::newRow("code 5 today")                 << 5 <<  0 << false << -1 << true  << true  << false << false;
    QTest::newRow("code 5 passed")                << 5 << -3 << false << -1 << true  << true  << false << false;
    QTest::newRow("code -1 today")                << -1 << 0 << false << -1 << true  << true  << false << false;
    QTest::newRow("code -1 passed")               << -1 << -3 << false << -1 << true << true  << false << false;
    // clang-format on
}

void TestDueRules::decide()
{
    QFETCH(int, frequency);
    QFETCH(int, startOffset);
    QFETCH(bool, isForever);
    QFETCH(int, untilOffset);
    QFETCH(bool, enabled);
    QFETCH(bool, deleteAfterLast);
    QFETCH(bool, present);
    QFETCH(bool, remove);

    TAlarmInfo a;
    a.Frequency = frequency;
    a.StartDate = dateToValue(today().addDays(startOffset));
    a.Forever = isForever;
    a.UntilDate = dateToValue(today().addDays(untilOffset));
    a.Enabled = enabled;
    a.DeleteAfterLast = deleteAfterLast;
    a.AlarmTime = timeToValue(QTime(10, 30));

    const DueDecision d = decideDue(a, today());
    QCOMPARE(d.present, present);
    QCOMPARE(d.remove, remove);
}

void TestDueRules::dayMatch_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("matches");

    // A month without the start's day is passed over; the 31st does not move to 28 February or 30
    // April.
    QTest::newRow("monthly 31st in February")
        << 3 << QDate(2001, 1, 31) << QDate(2001, 2, 28) << false;
    QTest::newRow("monthly 31st in April")
        << 3 << QDate(2001, 1, 31) << QDate(2001, 4, 30) << false;
    QTest::newRow("monthly 31st in March") << 3 << QDate(2001, 1, 31) << QDate(2001, 3, 31) << true;
    QTest::newRow("monthly ignores the year")
        << 3 << QDate(1999, 7, 15) << QDate(2001, 3, 15) << true;
    QTest::newRow("29 Feb in a common year")
        << 4 << QDate(2000, 2, 29) << QDate(2001, 2, 28) << false;
    QTest::newRow("29 Feb not moved to 1 Mar")
        << 4 << QDate(2000, 2, 29) << QDate(2001, 3, 1) << false;
    QTest::newRow("29 Feb in a leap year") << 4 << QDate(2000, 2, 29) << QDate(2004, 2, 29) << true;
    QTest::newRow("annually, same day other month")
        << 4 << QDate(2000, 3, 15) << QDate(2001, 4, 15) << false;
    QTest::newRow("weekly Thursday on Thursday")
        << 2 << QDate(2001, 3, 1) << QDate(2026, 12, 24) << true;
    QTest::newRow("weekly Thursday on Friday")
        << 2 << QDate(2001, 3, 1) << QDate(2026, 12, 25) << false;
    // Both dates are Mondays, seven days apart. A comparison by day of the year or week number
    // would fail here.
    QTest::newRow("weekly across a year end")
        << 2 << QDate(2026, 12, 28) << QDate(2027, 1, 4) << true;
    QTest::newRow("daily") << 1 << QDate(2001, 3, 1) << QDate(2001, 3, 2) << true;
    // dayMatches() speaks for repeating reminders only, so a one-time reminder gives false even on
    // its own date.
    QTest::newRow("once is not repeating") << 0 << QDate(2001, 3, 1) << QDate(2001, 3, 1) << false;
}

void TestDueRules::dayMatch()
{
    QFETCH(int, frequency);
    QFETCH(QDate, start);
    QFETCH(QDate, day);
    QFETCH(bool, matches);
    QCOMPARE(dayMatches(frequency, start, day), matches);

    // The same answer through the whole rule, on a day after the start.
    TAlarmInfo a;
    a.Frequency = frequency;
    a.StartDate = dateToValue(start);
    a.Forever = true;
    a.Enabled = true;
    // One-time reminders are left out because decideDue() shows them on their date although
    // dayMatches() says false. The start day is left out because it has rules of its own, shown in
    // decide_data().
    if (frequency != FreqOnce && day > start)
        QCOMPARE(decideDue(a, day).present, matches);
}

void TestDueRules::minuteOnly_data()
{
    QTest::addColumn<double>("alarmTime");
    QTest::addColumn<int>("hour");
    QTest::addColumn<int>("minute");
    QTest::addColumn<bool>("at");

    QTest::newRow("08:30 at 08:30") << timeToValue(QTime(8, 30)) << 8 << 30 << true;
    // This value is one millisecond short of 08:31 and must stay 08:30, while the row below that
    // takes off 1e-12 of a day, about 86 nanoseconds, must be lifted to 08:30. Any rounding in
    // atMinute() has to be fine enough to tell the two apart.
    QTest::newRow("seconds play no part") << timeToValue(QTime(8, 30, 59, 999)) << 8 << 30 << true;
    QTest::newRow("not the next minute") << timeToValue(QTime(8, 30, 59)) << 8 << 31 << false;
    QTest::newRow("same minute, other hour") << timeToValue(QTime(20, 30)) << 8 << 30 << false;
    // 08:30 stored as a fraction a hair below the boundary still means 08:30.
    QTest::newRow("float just below 08:30") << (8.5 / 24.0 - 1e-12) << 8 << 30 << true;
    // The whole part of the value counts days and plays no part; the fraction 8.5 / 24 is 08:30.
    QTest::newRow("a date part is ignored") << (36965.0 + 8.5 / 24.0) << 8 << 30 << true;
    QTest::newRow("midnight") << 0.0 << 0 << 0 << true;
}

void TestDueRules::minuteOnly()
{
    QFETCH(double, alarmTime);
    QFETCH(int, hour);
    QFETCH(int, minute);
    QFETCH(bool, at);
    TAlarmInfo a;
    a.AlarmTime = alarmTime;
    QCOMPARE(atMinute(a, hour, minute), at);
}

QTEST_GUILESS_MAIN(TestDueRules)
#include "tst_duerules.moc"
