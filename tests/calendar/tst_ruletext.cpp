// SPDX-License-Identifier: GPL-3.0-or-later
// Rules in plain words, and where a reminder built on a rule starts.
#include "calendar/projection.h"
#include "calendar/ruletext.h"

#include <QTest>

using namespace kestrin;

namespace {

// Turns a row's rule text into the rule object that words() and firstOwnOccurrence() hand to the
// code they check. A rule that does not parse is a mistake in the table, not a result to compare,
// so it stops the whole run.
RecurrenceRule rule(const QString &text)
{
    QString why;
    const auto parsed = RecurrenceRule::parse(text, &why);
    // qFatal ends the process, so the dereference below is reached only with a parsed value.
    if (!parsed)
        qFatal("%s: %s", qPrintable(text), qPrintable(why));
    return parsed->rule;
}

} // namespace

class TestRuleText : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs the test once per
    // row, so the two must be renamed together.
    void words_data();
    void words();
    void lengthsOfTime_data();
    void lengthsOfTime();
    void firstOwnOccurrence_data();
    void firstOwnOccurrence();
};

void TestRuleText::words_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("words");
    const QDate monday(2026, 6, 1);
    const QTime nine(9, 0);
    // An omitted start or time arrives as an invalid value and falls back to Monday 1 June 2026 at
    // 09:00. Midnight is a valid QTime and would be kept.
    auto row = [&](const char *name, const char *r, const char *words, QDate start = {},
                   QTime at = {}) {
        QTest::newRow(name) << QString::fromLatin1(r) << (start.isValid() ? start : monday)
                            << (at.isValid() ? at : nine) << QString::fromUtf8(words);
    };
    row("weekdays until", "FREQ=WEEKLY;BYDAY=MO,WE,FR;UNTIL=20270331T235959",
        "Every Monday, Wednesday and Friday at 09:00, until 31 March 2027");
    // With no BYDAY the weekday comes from the start date, here a Monday.
    row("anchor's weekday", "FREQ=WEEKLY;INTERVAL=2", "Every 2 weeks on Monday at 09:00");
    row("work days", "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR", "Every weekday at 09:00");
    row("every other day", "FREQ=DAILY;INTERVAL=2;COUNT=10", "Every 2 days at 09:00, 10 times");
    row("daily filtered", "FREQ=DAILY;BYDAY=SA,SU", "Every Saturday and Sunday at 09:00");
    row("last day", "FREQ=MONTHLY;BYMONTHDAY=-1", "Every month on the last day at 09:00");
    row("days of the month", "FREQ=MONTHLY;BYMONTHDAY=1,15,-2",
        "Every month on the 1st, 15th and second to last day at 09:00");
    row("nth weekday", "FREQ=MONTHLY;INTERVAL=3;BYDAY=1MO,-1FR",
        "Every 3 months on the first Monday and the last Friday at 09:00");
    // The offset is -1 + 1 = 0 days, so the start stays on 1 June and supplies "the 1st".
    row("anchor's day", "FREQ=MONTHLY;BYMONTH=1,7",
        "Every month on the 1st in January and July at 09:00", monday.addDays(-monday.day() + 1));
    // Both parts must hold, so the weekday reads as a condition on the date, not as a second
    // choice.
    row("friday 13th", "FREQ=MONTHLY;BYMONTHDAY=13;BYDAY=FR",
        "Every month on the 13th, when it is a Friday at 09:00");
    row("date", "FREQ=YEARLY;INTERVAL=2", "Every 2 years on 29 February at 09:00",
        QDate(2028, 2, 29));
    row("last sunday of march", "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
        "Every year on the last Sunday of March at 09:00");
    row("day of several months", "FREQ=YEARLY;BYMONTH=1,7;BYMONTHDAY=1",
        "Every year on the 1st of January and July at 09:00");
    row("two times", "FREQ=DAILY;BYHOUR=8,20;BYMINUTE=30", "Every day at 08:30 and 20:30");
    // Seven hours collapse into a count and a range, while the two times above are listed. The
    // minutes come from the 09:00 start.
    row("many times", "FREQ=DAILY;BYHOUR=8,9,10,11,12,13,14",
        "Every day, 7 times a day from "
        "08:00 to 14:00");
    // Seconds appear in the words only here, where the start time has some.
    row("seconds", "FREQ=WEEKLY;COUNT=1", "Every Monday at 09:00:15, once", monday,
        QTime(9, 0, 15));
}

void TestRuleText::words()
{
    QFETCH(QString, rule);
    QFETCH(QDate, start);
    QFETCH(QTime, at);
    QFETCH(QString, words);
    // The fetched column hides the helper of the same name, hence the leading colons.
    QCOMPARE(ruleInWords(::rule(rule), WallTime(start, at)), words);
}

void TestRuleText::lengthsOfTime_data()
{
    QTest::addColumn<int>("minutes");
    QTest::addColumn<QString>("lead");
    QTest::newRow("minute") << 1 << "in 1 minute";
    QTest::newRow("minutes") << 15 << "in 15 minutes";
    QTest::newRow("hour") << 60 << "in 1 hour";
    QTest::newRow("mixed") << 90 << "in 1 hour 30 minutes";
    QTest::newRow("days") << 2 * 1440 << "in 2 days";
    // Zero drops the "in" altogether.
    QTest::newRow("now") << 0 << "now";
}

void TestRuleText::lengthsOfTime()
{
    QFETCH(int, minutes);
    QFETCH(QString, lead);
    QCOMPARE(leadInWords(minutes), lead);
}

void TestRuleText::firstOwnOccurrence_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("start"); // empty: none
    // Tuesday 2 June 2026.
    const QDate tuesday(2026, 6, 2);
    QTest::newRow("next named weekday")
        << "FREQ=WEEKLY;BYDAY=MO,FR" << tuesday << QTime(9, 0) << "2026-06-05 09:00:00";
    QTest::newRow("the day itself")
        << "FREQ=WEEKLY;BYDAY=TU" << tuesday << QTime(9, 0) << "2026-06-02 09:00:00";
    // The rule's own 08:15 replaces the 12:00 passed in, even though it is earlier that day.
    QTest::newRow("rule's first time")
        << "FREQ=DAILY;BYHOUR=8,20;BYMINUTE=15" << tuesday << QTime(12, 0) << "2026-06-02 08:15:00";
    // June has 30 days, so it is skipped rather than shortened to the 30th.
    QTest::newRow("last day of a short month")
        << "FREQ=MONTHLY;BYMONTHDAY=31" << tuesday << QTime(9, 0) << "2026-07-31 09:00:00";
    QTest::newRow("leap day") << "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29" << tuesday << QTime(9, 0)
                              << "2028-02-29 09:00:00";
    // The next Monday is 8 June, past the end on 3 June, so there is no occurrence.
    QTest::newRow("ended before") << "FREQ=WEEKLY;BYDAY=MO;UNTIL=20260603T235959" << tuesday
                                  << QTime(9, 0) << "";
}

void TestRuleText::firstOwnOccurrence()
{
    QFETCH(QString, rule);
    QFETCH(QDate, from);
    QFETCH(QTime, at);
    QFETCH(QString, start);
    // Inside this slot the plain name would find the slot itself, so the namespace is spelled out.
    const WallTime first = kestrin::firstOwnOccurrence(::rule(rule), from, at);
    // An invalid result becomes an empty string, which QCOMPARE treats as equal to the "" in the
    // table.
    QCOMPARE(first.isValid() ? first.toString() : QString(), start);
}

QTEST_GUILESS_MAIN(TestRuleText)
#include "tst_ruletext.moc"
