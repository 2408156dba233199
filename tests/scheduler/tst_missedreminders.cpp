// SPDX-License-Identifier: GPL-3.0-or-later
#include "scheduler/missedreminders.h"
#include "schedulerfakes.h"
#include "store/settings.h"
#include "testsupport.h"

#include <QTest>
#include <QTimeZone>

using namespace kestrin;

namespace {
// Checks what is caught up after minutes in which no reminder was examined, because the machine
// slept, the program was not running or the clock jumped. startupGap() makes a MinuteRange from
// the stored last check and the present time. findMissed() takes such a range and a list, and
// gives one entry per missed reminder, with its count and last due instant, plus the names to
// delete; the list itself stays as it was. Both ends of a range belong to it. The daylight saving
// checks need the time zone data for Europe/Berlin.
QDateTime at(const QDate &d, int hour, int minute)
{
    return QDateTime(d, QTime(hour, minute));
}
// The weekly rows count on the calendar of this month: 1 December 2026 is a Tuesday, the 16th and
// 23rd are Wednesdays.
const QDate Dec(int day)
{
    return QDate(2026, 12, day);
}
} // namespace

class TestMissedReminders : public QObject
{
    Q_OBJECT

    test::TempHome m_home;

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    void gap_data();
    void gap();
    void aWeekOverAListInListOrder();
    void startupGap_data();
    void startupGap();
    void lastCheckIsUtcToTheMinute();
    void daylightSaving_data();
    void daylightSaving();
    void instantsAcrossAChangeOfOffset();
};

void TestMissedReminders::gap_data()
{
    // The column is an int so that a row can also hold an unknown code. Qt Test compares the
    // streamed type with the column's, hence the int() around the enum values below.
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QDate>("until"); // invalid: forever
    QTest::addColumn<bool>("deleteAfterLast");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<int>("count");
    QTest::addColumn<QDateTime>("lastDue");
    QTest::addColumn<bool>("deleted");

    const QDate none;
    const QDateTime never;
    // The laptop sleeps from 10:28 to 10:45.
    const QDateTime s1 = at(Dec(22), 10, 29), s2 = at(Dec(22), 10, 44);
    // The gap runs from 10:29 to 10:44, so 10:30 falls inside it once.
    QTest::newRow("sleep over one due minute")
        << int(FreqDaily) << Dec(1) << QTime(10, 30) << none << false << true << s1 << s2 << 1
        << at(Dec(22), 10, 30) << false;
    // 10:44:59 is cut to 10:44, the last minute of the gap. Compared with its seconds it would lie
    // past the end and be lost.
    QTest::newRow("seconds of the time play no part")
        << int(FreqDaily) << Dec(1) << QTime(10, 44, 59) << none << false << true << s1 << s2 << 1
        << at(Dec(22), 10, 44) << false;
    // Counting 10:45 here as well would bring the reminder up twice, once as missed and once from
    // the timer.
    QTest::newRow("the minute it woke in is the tick's")
        << int(FreqDaily) << Dec(1) << QTime(10, 45) << none << false << true << s1 << s2 << 0
        << never << false;
    QTest::newRow("the minute before the sleep was examined")
        << int(FreqDaily) << Dec(1) << QTime(10, 28) << none << false << true << s1 << s2 << 0
        << never << false;
    QTest::newRow("disabled is never missed") << int(FreqDaily) << Dec(1) << QTime(10, 30) << none
                                              << false << false << s1 << s2 << 0 << never << false;

    // Each of the two days is only partly in the gap, 23:50 to 00:20: 23:55 counts on the 22nd
    // alone and 00:10 on the 23rd alone.
    const QDateTime m1 = at(Dec(22), 23, 50), m2 = at(Dec(23), 0, 20);
    QTest::newRow("over midnight, after it")
        << int(FreqDaily) << Dec(1) << QTime(0, 10) << none << false << true << m1 << m2 << 1
        << at(Dec(23), 0, 10) << false;
    QTest::newRow("over midnight, before it")
        << int(FreqDaily) << Dec(1) << QTime(23, 55) << none << false << true << m1 << m2 << 1
        << at(Dec(22), 23, 55) << false;
    QTest::newRow("over midnight, a Once of the next day")
        << int(FreqOnce) << Dec(23) << QTime(0, 5) << none << false << true << m1 << m2 << 1
        << at(Dec(23), 0, 5) << false;

    const QDateTime e1 = at(QDate(2026, 11, 29), 8, 0), e2 = at(QDate(2026, 12, 2), 10, 0);
    QTest::newRow("over a month end, the 1st")
        << int(FreqMonthly) << QDate(2026, 10, 1) << QTime(9, 0) << none << false << true << e1
        << e2 << 1 << at(Dec(1), 9, 0) << false;
    // The gap holds 30 November and 1 December, but the 31st is not moved to either, so nothing
    // was missed.
    QTest::newRow("over a month end, no 31st in November")
        << int(FreqMonthly) << QDate(2026, 10, 31) << QTime(9, 0) << none << false << true << e1
        << e2 << 0 << never << false;
    QTest::newRow("over a month end, the 30th")
        << int(FreqMonthly) << QDate(2026, 10, 30) << QTime(9, 0) << none << false << true << e1
        << e2 << 1 << at(QDate(2026, 11, 30), 9, 0) << false;

    // A week away: Wednesday 16 December 10:00 to Wednesday 23 December 10:00.
    const QDateTime w1 = at(Dec(16), 10, 0), w2 = at(Dec(23), 10, 0);
    // 09:00 on the 16th is before the gap, so the 17th to the 23rd gives seven. At 10:00, in the
    // next row, both ends count and it is eight.
    QTest::newRow("week: Daily before the hour")
        << int(FreqDaily) << Dec(1) << QTime(9, 0) << none << false << true << w1 << w2 << 7
        << at(Dec(23), 9, 0) << false;
    QTest::newRow("week: Daily at both ends")
        << int(FreqDaily) << Dec(1) << QTime(10, 0) << none << false << true << w1 << w2 << 8
        << at(Dec(23), 10, 0) << false;
    // The start day counts: the 20th, 21st, 22nd and 23rd make four.
    QTest::newRow("week: Daily starting in it")
        << int(FreqDaily) << Dec(20) << QTime(9, 0) << none << false << true << w1 << w2 << 4
        << at(Dec(23), 9, 0) << false;
    // Due on the 17th and on its end day, the 18th. The gap goes on past the end, so the reminder
    // is both reported and named for deletion.
    QTest::newRow("week: Daily ending in it")
        << int(FreqDaily) << Dec(1) << QTime(9, 0) << Dec(18) << false << true << w1 << w2 << 2
        << at(Dec(18), 9, 0) << true;
    // Nothing was due, yet the reminder is named for deletion, because the days in the gap lie
    // after its end.
    QTest::newRow("week: Daily ended before it")
        << int(FreqDaily) << Dec(1) << QTime(9, 0) << Dec(5) << false << true << w1 << w2 << 0
        << never << true;
    QTest::newRow("week: Daily starting after it")
        << int(FreqDaily) << Dec(24) << QTime(9, 0) << none << false << true << w1 << w2 << 0
        << never << false;
    QTest::newRow("week: Weekly on Tuesdays")
        << int(FreqWeekly) << Dec(1) << QTime(12, 0) << none << false << true << w1 << w2 << 1
        << at(Dec(22), 12, 0) << false;
    QTest::newRow("week: Monthly on the 20th")
        << int(FreqMonthly) << QDate(2026, 1, 20) << QTime(12, 0) << none << false << true << w1
        << w2 << 1 << at(Dec(20), 12, 0) << false;
    QTest::newRow("week: Annually on 18 December")
        << int(FreqAnnually) << QDate(2020, 12, 18) << QTime(12, 0) << none << false << true << w1
        << w2 << 1 << at(Dec(18), 12, 0) << false;
    QTest::newRow("week: Once in it") << int(FreqOnce) << Dec(19) << QTime(8, 0) << none << false
                                      << true << w1 << w2 << 1 << at(Dec(19), 8, 0) << false;
    // The due minute is reported although the same call names the reminder for deletion; otherwise
    // it would vanish without the user hearing of it.
    QTest::newRow("week: Once in it, DeleteAfterLast")
        << int(FreqOnce) << Dec(19) << QTime(8, 0) << none << true << true << w1 << w2 << 1
        << at(Dec(19), 8, 0) << true;
    // Being disabled keeps it from counting as missed but not from being deleted, the same split
    // between showing and removing that decideDue() makes.
    QTest::newRow("week: disabled Once, DeleteAfterLast")
        << int(FreqOnce) << Dec(19) << QTime(8, 0) << none << true << false << w1 << w2 << 0
        << never << true;
    QTest::newRow("week: Once before it, DeleteAfterLast")
        << int(FreqOnce) << Dec(10) << QTime(8, 0) << none << true << true << w1 << w2 << 0 << never
        << true;
    QTest::newRow("week: Once before it, kept") << int(FreqOnce) << Dec(10) << QTime(8, 0) << none
                                                << false << true << w1 << w2 << 0 << never << false;
    // DeleteAfterLast is set, but an unknown code is neither reported nor deleted.
    QTest::newRow("unknown frequency")
        << 7 << Dec(1) << QTime(10, 30) << none << true << true << w1 << w2 << 0 << never << false;

    // The first minute, 10:40, comes after the last, 10:20. That is an empty range, not an error.
    QTest::newRow("clock went back: nothing in it")
        << int(FreqDaily) << Dec(1) << QTime(10, 30) << none << false << true << at(Dec(22), 10, 40)
        << at(Dec(22), 10, 20) << 0 << never << false;
    // Looking back stops 31 days before the end, on 21 November at 10:00. 09:00 on that day is
    // already outside, so 22 November to 22 December gives 31; without the limit it would be 386.
    QTest::newRow("a year away looks back 31 days")
        << int(FreqDaily) << QDate(2025, 1, 1) << QTime(9, 0) << none << false << true
        << at(QDate(2025, 12, 1), 10, 0) << at(Dec(22), 10, 0) << 31 << at(Dec(22), 9, 0) << false;
}

void TestMissedReminders::gap()
{
    QFETCH(int, frequency);
    QFETCH(QDate, start);
    QFETCH(QTime, time);
    QFETCH(QDate, until);
    QFETCH(bool, deleteAfterLast);
    QFETCH(bool, enabled);
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    QFETCH(int, count);
    QFETCH(QDateTime, lastDue);
    QFETCH(bool, deleted);

    TAlarmList list;
    auto a = test::makeAlarm(QStringLiteral("R"), start, time, frequency, deleteAfterLast, enabled);
    // An invalid until in a row stands for Forever, and UntilDate then gets the start so that it
    // still holds a real date. One-time rows run with Forever set too, which has no effect on
    // them.
    a->Forever = !until.isValid();
    a->UntilDate = dateToValue(until.isValid() ? until : start);
    addAlarm(list, std::move(a));

    const MissedOutcome out = findMissed(list, MinuteRange{first, last});
    // However often it was due, one reminder gives one entry. QCOMPARE leaves the function when it
    // fails, so missed[0] is read only if it exists.
    QCOMPARE(static_cast<int>(out.missed.size()), count > 0 ? 1 : 0);
    if (count > 0) {
        QCOMPARE(out.missed[0].count, count);
        QCOMPARE(out.missed[0].lastDue, lastDue);
        QCOMPARE(QString(out.missed[0].alarm.Description), QStringLiteral("R"));
    }
    QCOMPARE(out.deleted, deleted ? QStringList{QStringLiteral("R")} : QStringList{});
    QCOMPARE(list.Count(), 1); // the caller deletes
}

void TestMissedReminders::aWeekOverAListInListOrder()
{
    TAlarmList list;
    // Added as c, a, b, d but expected back as a, c, d: the entries do not follow the order of
    // adding. The reminder that starts on the 30th lies after the gap and gives no entry.
    addAlarm(list, test::makeAlarm(QStringLiteral("c weekly"), Dec(1), QTime(12, 0), FreqWeekly));
    addAlarm(list, test::makeAlarm(QStringLiteral("a once"), Dec(19), QTime(8, 0), FreqOnce, true));
    addAlarm(list, test::makeAlarm(QStringLiteral("b later"), Dec(30), QTime(8, 0), FreqDaily));
    addAlarm(list, test::makeAlarm(QStringLiteral("d daily"), Dec(1), QTime(9, 0), FreqDaily));
    const MissedOutcome out = findMissed(list, MinuteRange{at(Dec(16), 10, 0), at(Dec(23), 10, 0)});
    QStringList rows;
    for (const MissedReminder &m : out.missed)
        rows << QStringLiteral("%1 %2x").arg(QString(m.alarm.Description)).arg(m.count);
    QCOMPARE(rows, (QStringList{"a once 1x", "c weekly 1x", "d daily 7x"}));
    QCOMPARE(out.deleted, QStringList{"a once"});
}

void TestMissedReminders::startupGap_data()
{
    QTest::addColumn<QString>("lastCheck");
    QTest::addColumn<QDateTime>("first"); // invalid: no catch-up
    const QDateTime none;

    // Text that cannot be read as a UTC minute gives no gap at all, so a damaged value means no
    // catch-up instead of a wrong one.
    QTest::newRow("missing") << QString() << none;
    QTest::newRow("garbage") << QStringLiteral("yesterday") << none;
    QTest::newRow("no such date") << QStringLiteral("2026-02-30T10:00Z") << none;
    QTest::newRow("no such time") << QStringLiteral("2026-12-22T24:61Z") << none;
    // Without the Z the text could be 09:29 in any zone, so it is refused.
    QTest::newRow("not UTC") << QStringLiteral("2026-12-22T09:29") << none;
    QTest::newRow("a number") << QStringLiteral("1") << none;
    QTest::newRow("in the future") << QStringLiteral("2026-12-22T11:00Z") << none;
    // The first minute to catch up would be 10:46, after the start at 10:45, so nothing is left to
    // do.
    QTest::newRow("the start minute itself") << QStringLiteral("2026-12-22T10:45Z") << none;
    QTest::newRow("a quarter of an hour ago")
        << QStringLiteral("2026-12-22T10:29Z") << QDateTime(Dec(22), QTime(10, 30), Qt::UTC);
    QTest::newRow("with seconds") << QStringLiteral("2026-12-22T10:29:00Z")
                                  << QDateTime(Dec(22), QTime(10, 30), Qt::UTC);
    // However old the last check is, the gap begins no earlier than 31 days before the start: 22
    // December 10:45 gives 21 November 10:45.
    QTest::newRow("older than 31 days") << QStringLiteral("2026-01-05T08:00Z")
                                        << QDateTime(QDate(2026, 11, 21), QTime(10, 45), Qt::UTC);
}

void TestMissedReminders::startupGap()
{
    QFETCH(QString, lastCheck);
    QFETCH(QDateTime, first);
    const QDateTime now(Dec(22), QTime(10, 45, 31), Qt::UTC);
    // The namespace has to be written out, because inside this class the plain name finds the test
    // slot startupGap() and hides the function under test.
    const std::optional<MinuteRange> gap = kestrin::startupGap(parseLastCheck(lastCheck), now);
    QCOMPARE(gap.has_value(), first.isValid());
    if (gap) {
        QCOMPARE(gap->first, WallMinute(first));
        // The gap includes the minute of the start, with its seconds dropped: 10:45:31 gives
        // 10:45. After a sleep that minute is left to the timer instead.
        QCOMPARE(gap->last, WallMinute(Dec(22), QTime(10, 45)));
    }
}

void TestMissedReminders::lastCheckIsUtcToTheMinute()
{
    const QTimeZone berlin("Europe/Berlin");
    const QDateTime local(Dec(22), QTime(10, 29, 40), berlin);
    // Berlin is one hour ahead of UTC in December, and the seconds are cut, not rounded. Rounding
    // up to 09:30 would make the next catch-up begin at 10:31 and lose 10:30.
    QCOMPARE(lastCheckText(local), QStringLiteral("2026-12-22T09:29Z"));
    const std::optional<QDateTime> back = parseLastCheck(lastCheckText(local));
    QVERIFY(back);
    QCOMPARE(*back, QDateTime(Dec(22), QTime(9, 29), Qt::UTC));
    // Read back in Berlin, the first minute to catch up is the local minute after it.
    const std::optional<MinuteRange> gap =
        kestrin::startupGap(back, QDateTime(Dec(22), QTime(11, 0, 5), berlin));
    QVERIFY(gap);
    QCOMPARE(gap->first.time, QTime(10, 30));
}

// The instants are asked of the zone per day, not per reading: over a week that holds the change
// to summer time, every reminder's last due instant is the one its reading stands for.
void TestMissedReminders::instantsAcrossAChangeOfOffset()
{
    const QTimeZone berlin("Europe/Berlin");
    // From Monday 10:00 to the next Monday 09:00 is an hour short of a week. None of the times
    // below falls in the missing hour, so each reminder is due exactly once.
    const MinuteRange range{WallMinute(QDate(2031, 3, 24), QTime(10, 0)),
                            WallMinute(QDate(2031, 3, 31), QTime(9, 0)), berlin};
    const QTime times[] = {QTime(0, 30), QTime(2, 30), QTime(3, 30), QTime(11, 45), QTime(23, 59)};
    TAlarmList list;
    // 3 March 2031 is a Monday, so the start days cover all seven weekdays and, with five times
    // each, make 35 reminders. One of them is Sunday 02:30, a reading the clock skips on 30 March.
    for (int weekday = 0; weekday < 7; ++weekday)
        for (const QTime &t : times)
            addAlarm(list, test::makeAlarm(QStringLiteral("W%1 %2").arg(weekday).arg(t.toString()),
                                           QDate(2031, 3, 3).addDays(weekday), t, FreqWeekly));
    const MissedOutcome out = findMissed(list, range);
    QCOMPARE(static_cast<int>(out.missed.size()), list.Count());
    for (const MissedReminder &m : out.missed) {
        const QTime t = valueToTime(m.alarm.AlarmTime);
        QDate day = range.last.date;
        while (day.dayOfWeek() != valueToDate(m.alarm.StartDate).dayOfWeek())
            day = day.addDays(-1);
        // The range ends at 09:00 on Monday the 31st. Monday's 11:45 and 23:59 were therefore last
        // due on the 24th, while its 00:30, 02:30 and 03:30 stay on the 31st.
        if (day == range.last.date && t > range.last.time)
            day = day.addDays(-7);
        // The expected instant comes from converting this single reading, which checks the result
        // of findMissed() by a separate route.
        QCOMPARE(m.lastDue, range.instantOf(WallMinute(day, t)));
    }
}

void TestMissedReminders::daylightSaving_data()
{
    // Berlin: on 30 March 2031 the clock goes from 02:00 winter time on to 03:00; on 26 October
    // 2031 it goes from 03:00 summer time back to 02:00.
    const QTimeZone berlin("Europe/Berlin");
    const QDate spring(2031, 3, 30), autumn(2031, 10, 26);
    QTest::addColumn<MinuteRange>("range");
    QTest::addColumn<QTime>("time");        // of a Daily reminder
    QTest::addColumn<QDateTime>("lastDue"); // invalid: not missed

    // While running: the timer reports the readings the clock skipped.
    const MinuteRange skipped{WallMinute(spring, QTime(2, 0)), WallMinute(spring, QTime(2, 59)),
                              berlin};
    // By the clock after the change, 02:30 winter time is 03:30 summer time.
    QTest::newRow("running: the skipped hour")
        << skipped << QTime(2, 30) << QDateTime(spring, QTime(3, 30), berlin);
    // The skipped range ends at 02:59. The clock does show 03:30 that night, so the running timer
    // hands that minute out itself.
    QTest::newRow("running: the hour after it is the ticks'")
        << skipped << QTime(3, 30) << QDateTime();

    // At start-up: LastCheck at 01:59 winter time (00:59 UTC), started at 03:10 summer time.
    const auto atStart = [&](const QDateTime &lastCheckUtc, const QDateTime &start) {
        return *kestrin::startupGap(lastCheckUtc, start);
    };
    // Only eleven minutes of real time pass, but the readings to catch up run from 02:00 to 03:10,
    // so both 02:30 and 03:05 are among them.
    const MinuteRange overNight = atStart(QDateTime(spring, QTime(0, 59), Qt::UTC),
                                          QDateTime(spring, QTime(3, 10, 20), berlin));
    QTest::newRow("start-up: the skipped hour")
        << overNight << QTime(2, 30) << QDateTime(spring, QTime(3, 30), berlin);
    QTest::newRow("start-up: after the change")
        << overNight << QTime(3, 5) << QDateTime(spring, QTime(3, 5), berlin);
    // LastCheck at 02:59 summer time (00:59 UTC), started at 02:30 winter time, in the hour that
    // comes again: its reminders were shown the first time round.
    const MinuteRange repeated = atStart(QDateTime(autumn, QTime(0, 59), Qt::UTC),
                                         QDateTime(autumn, QTime(2, 30, 20), berlin));
    QTest::newRow("start-up: the repeated hour") << repeated << QTime(2, 15) << QDateTime();
    // The start is at 02:10 UTC, 71 minutes after the last check, yet only the readings from 03:00
    // to 03:10 are new, since those from 02:00 to 02:59 had passed before the clock went back.
    const MinuteRange afterRepeat = atStart(QDateTime(autumn, QTime(0, 59), Qt::UTC),
                                            QDateTime(autumn, QTime(3, 10, 20), berlin));
    QTest::newRow("start-up: after the repeated hour")
        << afterRepeat << QTime(3, 5) << QDateTime(autumn, QTime(3, 5), berlin);
}

void TestMissedReminders::daylightSaving()
{
    QFETCH(MinuteRange, range);
    QFETCH(QTime, time);
    QFETCH(QDateTime, lastDue);
    TAlarmList list;
    // Daily since January, so the pattern matches on each date in the ranges and the time of day
    // alone decides.
    addAlarm(list,
             test::makeAlarm(QStringLiteral("Night walk"), QDate(2031, 1, 1), time, FreqDaily));
    const MissedOutcome out = findMissed(list, range);
    QCOMPARE(static_cast<int>(out.missed.size()), lastDue.isValid() ? 1 : 0);
    if (lastDue.isValid()) {
        QVERIFY(out.missed[0].lastDue.isValid()); // the window's "Last due" cell is filled
        // QDateTime compares instants. 02:30 in the skipped hour has to come out as 01:30 UTC,
        // which Berlin's clock shows as 03:30.
        QCOMPARE(out.missed[0].lastDue, lastDue);
        QCOMPARE(out.missed[0].lastDue.toTimeZone(lastDue.timeZone()).time(), lastDue.time());
    }
}

QTEST_GUILESS_MAIN(TestMissedReminders)
#include "tst_missedreminders.moc"
