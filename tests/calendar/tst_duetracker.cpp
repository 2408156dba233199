// SPDX-License-Identifier: GPL-3.0-or-later
// The minute tick's view of rules: due minutes, warnings, a stretch of missed minutes, what is
// still to come, and the nights daylight saving starts and ends in Berlin.
#include "calendar/duetracker.h"
#include "calendar/schedule.h"
#include "calendartest.h"

#include <QTest>

using namespace kestrin;

namespace {

TAlarmInfo withRule(const char *rule, QDate start, QTime at, QList<int> warnings = {})
{
    TAlarmInfo a;
    a.Description = QStringLiteral("r");
    a.StartDate = dateToValue(start);
    a.AlarmTime = timeToValue(at);
    a.UntilDate = a.StartDate;
    a.Forever = true;
    a.Frequency = FreqDaily;
    a.Enabled = true;
    Schedule::Parts parts;
    parts.uid = QStringLiteral("u");
    if (rule)
        parts.rule = RecurrenceRule::parse(QString::fromLatin1(rule), nullptr)->rule;
    parts.warnings = warnings;
    a.schedule = Schedule::make(parts);
    return a;
}

// The local minutes the minute timer hands out from first to last: one a minute, and the hour
// that the end of summer time repeats only once.
QList<QDateTime> minutes(const QDateTime &first, const QDateTime &last)
{
    QList<QDateTime> out;
    WallTime handed;
    for (QDateTime t = first; t <= last; t = t.addSecs(60)) {
        const WallTime w = WallTime::fromDateTime(t.toLocalTime());
        if (handed.isValid() && w <= handed)
            continue;
        handed = w;
        out << t.toLocalTime();
    }
    return out;
}

QDateTime local(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

QStringList dueMinutes(const DueTracker &tracker, const TAlarmInfo &a, const QList<QDateTime> &ms)
{
    QStringList out;
    for (const QDateTime &m : ms)
        if (tracker.isDue(a, m))
            out << m.toString(QStringLiteral("ddd yyyy-MM-dd HH:mm t"));
    return out;
}

} // namespace

class TestDueTracker : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { test::useBerlinTime(); }
    void dueMinutesOfAWeek();
    void daylightSaving_data();
    void daylightSaving();
    void warnings();
    void missedStretch();
    void clockBackAndChangedFields();
    void whatIsStillToCome();
};

void TestDueTracker::dueMinutesOfAWeek()
{
    const DueTracker tracker;
    const TAlarmInfo a = withRule("FREQ=WEEKLY;BYDAY=MO,WE,FR;BYHOUR=9,17", {2026, 6, 1}, {9, 0});
    const QStringList due =
        dueMinutes(tracker, a, minutes(local(2026, 5, 31, 0, 0), local(2026, 6, 7, 23, 59)));
    QCOMPARE(due, (QStringList{"Mon 2026-06-01 09:00 CEST", "Mon 2026-06-01 17:00 CEST",
                               "Wed 2026-06-03 09:00 CEST", "Wed 2026-06-03 17:00 CEST",
                               "Fri 2026-06-05 09:00 CEST", "Fri 2026-06-05 17:00 CEST"}));
    // Seconds of the time play no part: 08:30:40 falls in the minute 08:30.
    const TAlarmInfo s = withRule(nullptr, {2026, 6, 1}, {8, 30, 40});
    QVERIFY(tracker.isDue(s, local(2026, 6, 2, 8, 30)));
    QVERIFY(!tracker.isDue(s, local(2026, 6, 2, 8, 31)));
}

void TestDueTracker::daylightSaving_data()
{
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("last");
    QTest::addColumn<QStringList>("due");

    // 29 March 2026: 02:00 CET becomes 03:00 CEST. A time in the gap falls due when the gap
    // ends; the times around it as the clock shows them.
    const QDateTime springFrom = local(2026, 3, 28, 23, 0), springTo = local(2026, 3, 29, 5, 0);
    QTest::newRow("spring, in the gap")
        << QTime(2, 30) << springFrom << springTo << QStringList{"Sun 2026-03-29 03:00 CEST"};
    QTest::newRow("spring, before")
        << QTime(1, 59) << springFrom << springTo << QStringList{"Sun 2026-03-29 01:59 CET"};
    QTest::newRow("spring, after")
        << QTime(3, 0) << springFrom << springTo << QStringList{"Sun 2026-03-29 03:00 CEST"};
    // 25 October 2026: 03:00 CEST becomes 02:00 CET. A repeated time falls due once, the first
    // time the clock shows it.
    const QDateTime autumnFrom = local(2026, 10, 24, 23, 0), autumnTo = local(2026, 10, 25, 5, 0);
    QTest::newRow("autumn, repeated")
        << QTime(2, 30) << autumnFrom << autumnTo << QStringList{"Sun 2026-10-25 02:30 CEST"};
    QTest::newRow("autumn, after")
        << QTime(3, 0) << autumnFrom << autumnTo << QStringList{"Sun 2026-10-25 03:00 CET"};
}

void TestDueTracker::daylightSaving()
{
    QFETCH(QTime, at);
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, last);
    QFETCH(QStringList, due);
    const DueTracker tracker;
    const TAlarmInfo a = withRule(nullptr, {2026, 1, 1}, at);
    QCOMPARE(dueMinutes(tracker, a, minutes(first, last)), due);
    // Even a caller that hands out the repeated hour twice gets it once.
    QStringList everyInstant;
    for (QDateTime t = first; t <= last; t = t.addSecs(60))
        if (tracker.isDue(a, t.toLocalTime()))
            everyInstant << t.toLocalTime().toString(QStringLiteral("ddd yyyy-MM-dd HH:mm t"));
    QCOMPARE(everyInstant, due);
}

void TestDueTracker::warnings()
{
    const DueTracker tracker;
    const TAlarmInfo a =
        withRule("FREQ=WEEKLY;BYDAY=MO,TH", {2026, 6, 1}, {9, 0}, {15, 60, 24 * 60});
    QStringList got;
    for (const QDateTime &m : minutes(local(2026, 5, 31, 0, 0), local(2026, 6, 4, 23, 59)))
        for (const DueTracker::Warning &w : tracker.warningsDue(a, m))
            got << QStringLiteral("%1 %2 before %3")
                       .arg(m.toString(QStringLiteral("ddd HH:mm")))
                       .arg(w.minutesBefore)
                       .arg(w.occurrence.toLocalTime().toString(QStringLiteral("ddd HH:mm")));
    QCOMPARE(got, (QStringList{"Sun 09:00 1440 before Mon 09:00", "Mon 08:00 60 before Mon 09:00",
                               "Mon 08:45 15 before Mon 09:00", "Wed 09:00 1440 before Thu 09:00",
                               "Thu 08:00 60 before Thu 09:00", "Thu 08:45 15 before Thu 09:00"}));
    // A warning counts real minutes: an hour before 03:30 on the night the clock goes forward is
    // 01:30 by the clock.
    const TAlarmInfo night = withRule(nullptr, {2026, 3, 1}, {3, 30}, {60});
    QCOMPARE(tracker.warningsDue(night, local(2026, 3, 29, 1, 30)).size(), 1);
    QVERIFY(tracker.warningsDue(night, local(2026, 3, 28, 2, 30)).size() == 1);
}

void TestDueTracker::missedStretch()
{
    const DueTracker tracker;
    const QDateTime first = local(2026, 3, 1, 0, 0), last = local(2026, 3, 31, 23, 59);
    const struct
    {
        const char *rule;
        QTime at;
    } cases[] = {{"FREQ=DAILY;BYHOUR=8,12,18", QTime(8, 0)},
                 {"FREQ=WEEKLY;BYDAY=MO,WE,FR", QTime(2, 30)},
                 {"FREQ=MONTHLY;BYDAY=-1SU", QTime(2, 30)},
                 {"FREQ=MONTHLY;BYMONTHDAY=-1", QTime(23, 59)},
                 {"FREQ=DAILY;COUNT=12", QTime(7, 0)}};
    const QList<QDateTime> all = minutes(first, last);
    for (const auto &c : cases) {
        const TAlarmInfo a = withRule(c.rule, {2026, 2, 1}, c.at);
        const DueTracker::Missed m = tracker.missedBetween(a, first, last);
        // What a tick at every one of those minutes would have presented.
        QDateTime lastDue;
        int count = 0;
        for (const QDateTime &minute : all)
            if (tracker.isDue(a, minute)) {
                ++count;
                lastDue = minute;
            }
        QCOMPARE(m.count, count);
        if (count > 0)
            QCOMPARE(m.last.toSecsSinceEpoch() / 60, lastDue.toSecsSinceEpoch() / 60);
    }
    QCOMPARE(tracker.missedBetween(withRule("FREQ=DAILY", {2026, 3, 5}, {9, 0}), first, last).count,
             27);
}

void TestDueTracker::clockBackAndChangedFields()
{
    const DueTracker tracker;
    TAlarmInfo a = withRule("FREQ=DAILY", {2026, 6, 1}, {9, 0});
    QVERIFY(tracker.isDue(a, local(2026, 6, 2, 9, 0)));
    QVERIFY(!tracker.isDue(a, local(2026, 6, 2, 10, 0)));
    // The clock is set back an hour: the minute comes again, and so does the reminder.
    QVERIFY(tracker.isDue(a, local(2026, 6, 2, 9, 0)));
    // The same schedule on a reminder whose time changed is worked out afresh.
    a.AlarmTime = timeToValue(QTime(10, 0));
    QVERIFY(!tracker.isDue(a, local(2026, 6, 2, 9, 0)));
    QVERIFY(tracker.isDue(a, local(2026, 6, 2, 10, 0)));
}

void TestDueTracker::whatIsStillToCome()
{
    const DueTracker tracker;
    const TAlarmInfo counted = withRule("FREQ=WEEKLY;BYDAY=TU;COUNT=3", {2026, 6, 2}, {9, 0});
    QCOMPARE(tracker.nextOccurrence(counted, local(2026, 6, 2, 9, 0)), local(2026, 6, 9, 9, 0));
    QVERIFY(tracker.hasOccurrenceAfter(counted, local(2026, 6, 16, 8, 59)));
    QVERIFY(!tracker.hasOccurrenceAfter(counted, local(2026, 6, 16, 9, 0)));
    // The end of a COUNT is kept with the schedule for the start it was worked out from: the
    // same schedule on a reminder that starts a week later ends a week later.
    TAlarmInfo later = counted;
    later.StartDate = dateToValue(QDate(2026, 6, 9));
    QVERIFY(later.schedule == counted.schedule);
    QVERIFY(tracker.hasOccurrenceAfter(later, local(2026, 6, 16, 9, 0)));
    QVERIFY(!tracker.hasOccurrenceAfter(later, local(2026, 6, 23, 9, 0)));
    QVERIFY(!tracker.hasOccurrenceAfter(counted, local(2026, 6, 16, 9, 0)));
    // A Once reminder whose time passed by seconds has nothing left.
    TAlarmInfo once = withRule(nullptr, {2026, 6, 2}, {9, 0});
    once.Frequency = FreqOnce;
    QVERIFY(tracker.hasOccurrenceAfter(once, local(2026, 6, 2, 8, 59)));
    QVERIFY(!tracker.hasOccurrenceAfter(once, local(2026, 6, 2, 9, 0).addSecs(5)));
    // A frequency only damage gives never falls due.
    TAlarmInfo damaged = once;
    damaged.Frequency = 9;
    QVERIFY(!tracker.hasOccurrenceAfter(damaged, local(2000, 1, 1, 0, 0)));
}

QTEST_GUILESS_MAIN(TestDueTracker)
#include "tst_duetracker.moc"
