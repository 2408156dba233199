// SPDX-License-Identifier: GPL-3.0-or-later
// The repeat rules: reading and writing RRULE values, the occurrences they give (checked against
// libical's own iterator), the five plain kinds against the due rules, and the projection of a
// rule onto the plain kind the data file holds.
#include "calendar/occurrences.h"
#include "calendar/projection.h"
#include "calendar/recurrencerule.h"
#include "calendar/schedule.h"
#include "scheduler/duerules.h"
#include "store/alarminfo.h"

#include <QRandomGenerator>
#include <QTest>
#include <libical/ical.h>

using namespace kestrin;

namespace {

// Nine o'clock is also the time plainReminder() sets, so in the tables a date alone is enough for
// an occurrence of such a reminder.
WallTime at(int y, int m, int d, int h = 9, int min = 0, int s = 0)
{
    return WallTime(QDate(y, m, d), QTime(h, min, s));
}

// For rules a test takes as readable. qFatal() ends the whole program on a bad one, as there would
// be no rule to go on with; tests about refused rules call parse() themselves.
RecurrenceRule ruleOf(const QString &text)
{
    QString why;
    const auto parsed = RecurrenceRule::parse(text, &why);
    if (!parsed)
        qFatal("bad rule %s: %s", qPrintable(text), qPrintable(why));
    return parsed->rule;
}

// Asks for the first occurrence at or after a moment, then starts again one second after the
// answer. The times are in whole seconds, so none is passed over and none comes twice. The walk
// ends after n, or when firstFrom() gives an invalid time, which is how a finished rule shows
// itself. The anchor comes first even when the rule would not give it.
QList<WallTime> firstOccurrences(const RecurrenceRule &rule, const WallTime &anchor, int n)
{
    QList<WallTime> out;
    const RuleExpansion e(rule, anchor);
    for (WallTime w = e.firstFrom(anchor); w.isValid() && out.size() < n;
         w = e.firstFrom(w.addSecs(1)))
        out << w;
    return out;
}

// The tests compare this text and not the lists, so that a failure prints the moments on both
// sides.
QString show(const QList<WallTime> &list)
{
    QStringList parts;
    for (const WallTime &w : list)
        parts << w.toString();
    return parts.join(QStringLiteral(", "));
}

// What libical's iterator gives for the rule from anchor (floating times), the anchor left out:
// libical gives it only when the rule itself would.
QList<WallTime> libicalOccurrences(const RecurrenceRule &rule, const WallTime &anchor, int n,
                                   bool keepAnchor = false)
{
    QList<WallTime> out;
    // The rule goes over to libical as text, so the comparison also covers what toString() writes.
    const QByteArray text = rule.toString().toLatin1();
    icalrecurrencetype r = icalrecurrencetype_from_string(text.constData());
    // Set from the null time, the start has no zone and is not marked as a date alone: a floating
    // time, like WallTime.
    icaltimetype start = icaltime_null_time();
    const QDate d = anchor.date();
    const QTime t = anchor.time();
    start.year = d.year();
    start.month = d.month();
    start.day = d.day();
    start.hour = t.hour();
    start.minute = t.minute();
    start.second = t.second();
    icalrecur_iterator *it = icalrecur_iterator_new(r, start);
    if (!it)
        return out;
    // guard counts steps and not results, so the loop also ends when many steps in a row add
    // nothing to out.
    for (int guard = 0; out.size() < n && guard < 100000; ++guard) {
        const icaltimetype next = icalrecur_iterator_next(it);
        // A null time is the end of the rule. The year is the same limit that tooLate sets in
        // matchesLibical(), so both lists stop at the same place.
        if (icaltime_is_null_time(next) || next.year >= 2200)
            break;
        const WallTime w(QDate(next.year, next.month, next.day),
                         QTime(next.hour, next.minute, next.second));
        // With keepAnchor the caller can find out whether the rule itself gives the anchor.
        if (w != anchor || keepAnchor)
            out << w;
    }
    // The iterator has to be freed by its caller. The early return above has none to free.
    icalrecur_iterator_free(it);
    return out;
}

// A rule made of random parts that go together.
RecurrenceRule randomRule(QRandomGenerator &rng)
{
    RecurrenceRule r;
    // The cast needs the four frequencies to have the values 0 to 3; another order or a fifth one
    // changes what is drawn here.
    r.frequency = static_cast<RecurrenceRule::Frequency>(rng.bounded(4));
    // 1 is in the table three times, so about half of the rules have no gaps from their interval.
    const int intervals[] = {1, 1, 1, 2, 3, 5};
    r.interval = intervals[rng.bounded(6)];
    // A weekday with a place, such as the first Monday, is refused in a weekly rule, as
    // parse_data() shows. Here places are drawn for monthly and yearly rules alone.
    const bool places =
        r.frequency == RecurrenceRule::Monthly || r.frequency == RecurrenceRule::Yearly;
    if (rng.bounded(2)) {
        const int n = 1 + rng.bounded(3);
        for (int i = 0; i < n; ++i) {
            // Place 0 stands for the weekday without a place, which means each one in the period.
            RuleWeekday d{0, 1 + static_cast<int>(rng.bounded(7))};
            if (places && rng.bounded(2)) {
                const int monthPlaces[] = {1, 2, 3, 4, -1, -2};
                d.place = monthPlaces[rng.bounded(6)];
            }
            if (!r.byDay.contains(d))
                r.byDay << d;
        }
    }
    // BYMONTHDAY is refused with WEEKLY. Otherwise one rule in three gets it, but just one in
    // eight if it has weekdays too, because both conditions together leave few dates.
    if (r.frequency != RecurrenceRule::Weekly && rng.bounded(r.byDay.isEmpty() ? 3 : 8) == 0) {
        const int days[] = {1, 13, 15, 28, 29, 30, 31, -1, -2};
        r.byMonthDay << days[rng.bounded(9)];
    }
    // Both draws can give the same month. The trip through ruleOf() below then leaves one of them.
    if (rng.bounded(3) == 0) {
        r.byMonth << 1 + static_cast<int>(rng.bounded(12));
        if (rng.bounded(2))
            r.byMonth << 1 + static_cast<int>(rng.bounded(12));
    }
    // One rule in four names its hours, and half of those also name two minutes, which makes four
    // occurrences on a day.
    if (rng.bounded(4) == 0) {
        r.byHour << 8 << 13;
        if (rng.bounded(2))
            r.byMinute << 0 << 30;
    }
    // The first day of the week matters when weeks are skipped. With an interval of 1 each week is
    // taken, wherever it begins.
    if (r.frequency == RecurrenceRule::Weekly && r.interval > 1 && rng.bounded(2))
        r.weekStart = Qt::Sunday;
    // Normalised as the reader would: sorted, without repeats.
    const RecurrenceRule parsed = ruleOf(r.toString());
    r = parsed;
    // A quarter of the rules get a count, and a quarter of the others an end; the else keeps the
    // two apart, since parse() refuses a rule with both. The end lies in 2031, after any anchor
    // the callers draw, the latest of which is in 2027.
    if (rng.bounded(4) == 0)
        r.count = 1 + static_cast<int>(rng.bounded(30));
    else if (rng.bounded(4) == 0)
        r.until = at(2031, 1 + static_cast<int>(rng.bounded(12)), 10, 12);
    return r;
}

// A 09:00 reminder of a plain kind without a schedule. The frequency is passed on unchecked, so
// that a row can also use a value that is none of the five kinds.
TAlarmInfo plainReminder(qint32 frequency, const QDate &start, bool noEnd, const QDate &until)
{
    TAlarmInfo a;
    a.Description = QStringLiteral("r");
    a.AlarmTime = timeToValue(QTime(9, 0));
    a.StartDate = dateToValue(start);
    a.Frequency = frequency;
    a.Forever = noEnd;
    a.UntilDate = dateToValue(until);
    a.Enabled = true;
    return a;
}

// Asks from midnight for the next occurrence and looks whether it is still on that day. A later
// day and an invalid time both mean no.
bool occursOn(const Occurrences &o, const QDate &day)
{
    const WallTime first = o.firstFrom(WallTime(day, QTime(0, 0)));
    return first.isValid() && first.date() == day;
}

} // namespace

// Three measures are used: tables written out by hand, libical as a second opinion on random
// rules, and decideDue() for the plain kinds. The random tests have fixed seeds, so a rule that
// fails turns up again in the next run.
class TestRules : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void occurrences_data();
    void occurrences();
    void matchesLibical();
    void plainKindsMatchDueRules_data();
    void plainKindsMatchDueRules();
    void exceptionsAndLast();
    void projection_data();
    void projection();
    void projectionMissesNoDay();
};

// An accepted rule is compared in its written form, which has its parts in a fixed order whatever
// order they came in. An empty written column means that the rule must be refused, and why is then
// a piece of the reason.
void TestRules::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // empty: refused
    QTest::addColumn<QString>("why");     // part of the reason given

    QTest::newRow("plain") << "FREQ=DAILY"
                           << "FREQ=DAILY"
                           << "";
    // fr,mo,WE,MO becomes MO,WE,FR: sorted by weekday, with the second Monday gone. FREQ is moved
    // to the front and the small letters become capitals.
    QTest::newRow("lower case, parts reordered, repeats dropped")
        << "byday=fr,mo,WE,MO;freq=weekly;interval=2"
        << "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR"
        << "";
    // The plus sign is dropped in writing. The weekday decides the order, so 1MO stands before
    // -1FR although -1 is the smaller number.
    QTest::newRow("places") << "FREQ=MONTHLY;BYDAY=-1FR,+1MO"
                            << "FREQ=MONTHLY;BYDAY=1MO,-1FR"
                            << "";
    // Month days are sorted as signed numbers, which puts -1, the last day of the month, in front
    // of 1.
    QTest::newRow("month days") << "FREQ=MONTHLY;BYMONTHDAY=-1,15,1"
                                << "FREQ=MONTHLY;BYMONTHDAY=-1,1,15"
                                << "";
    QTest::newRow("times") << "FREQ=DAILY;BYHOUR=17,9;BYMINUTE=30,0"
                           << "FREQ=DAILY;BYHOUR=9,17;BYMINUTE=0,30"
                           << "";
    QTest::newRow("until floating") << "FREQ=DAILY;UNTIL=20270331T235959"
                                    << "FREQ=DAILY;UNTIL=20270331T235959"
                                    << "";
    // A date alone includes that whole day, so it is held as its last second.
    QTest::newRow("until date") << "FREQ=DAILY;UNTIL=20270331"
                                << "FREQ=DAILY;UNTIL=20270331T235959"
                                << "";
    // The digits stay as they are and the z is gone, since a rule holds wall-clock times. No
    // conversion from UTC is made at this point.
    QTest::newRow("until utc") << "FREQ=DAILY;UNTIL=20270331T083000z"
                               << "FREQ=DAILY;UNTIL=20270331T083000"
                               << "";
    QTest::newRow("week start") << "FREQ=WEEKLY;INTERVAL=2;WKST=SU"
                                << "FREQ=WEEKLY;INTERVAL=2;WKST=SU"
                                << "";
    QTest::newRow("yearly") << "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;COUNT=5"
                            << "FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU;COUNT=5"
                            << "";

    // From here on the rules are refused. Leaving out the part that cannot be kept would give a
    // rule with other days, so the whole rule goes.
    QTest::newRow("hourly") << "FREQ=HOURLY;INTERVAL=2"
                            << ""
                            << "repeats hourly";
    QTest::newRow("setpos") << "FREQ=MONTHLY;BYDAY=MO,TU;BYSETPOS=-1"
                            << ""
                            << "BYSETPOS";
    QTest::newRow("yearday") << "FREQ=YEARLY;BYYEARDAY=100"
                             << ""
                             << "BYYEARDAY";
    QTest::newRow("weekno") << "FREQ=YEARLY;BYWEEKNO=20"
                            << ""
                            << "BYWEEKNO";
    QTest::newRow("second") << "FREQ=DAILY;BYSECOND=10"
                            << ""
                            << "BYSECOND";
    QTest::newRow("rscale") << "RSCALE=HEBREW;FREQ=YEARLY"
                            << ""
                            << "RSCALE";
    QTest::newRow("no freq") << "INTERVAL=2"
                             << ""
                             << "no FREQ";
    QTest::newRow("count and until") << "FREQ=DAILY;COUNT=2;UNTIL=20270101"
                                     << ""
                                     << "both COUNT and UNTIL";
    // A week has just one Monday, so a place says nothing in a weekly rule.
    QTest::newRow("place with weekly") << "FREQ=WEEKLY;BYDAY=1MO"
                                       << ""
                                       << "without a place";
    QTest::newRow("monthday with weekly") << "FREQ=WEEKLY;BYMONTHDAY=1"
                                          << ""
                                          << "BYMONTHDAY";
    QTest::newRow("zero month day") << "FREQ=MONTHLY;BYMONTHDAY=0"
                                    << ""
                                    << "BYMONTHDAY=0";
    QTest::newRow("interval zero") << "FREQ=DAILY;INTERVAL=0"
                                   << ""
                                   << "INTERVAL=0";
    QTest::newRow("bad weekday") << "FREQ=WEEKLY;BYDAY=XX"
                                 << ""
                                 << "BYDAY=XX";
    // The digits have the right form, but 30 February is no date.
    QTest::newRow("bad until") << "FREQ=DAILY;UNTIL=20270230"
                               << ""
                               << "UNTIL";
    // The fifth character is the letter O, not a zero.
    QTest::newRow("until, a letter for a digit") << "FREQ=DAILY;UNTIL=2027O331"
                                                 << ""
                                                 << "UNTIL";
    // QDate has no year 0, so this must be refused even though all its characters are digits.
    QTest::newRow("until, year 0") << "FREQ=DAILY;UNTIL=00001231"
                                   << ""
                                   << "UNTIL";
    QTest::newRow("until, hour 24") << "FREQ=DAILY;UNTIL=20270331T240000"
                                    << ""
                                    << "UNTIL";
    // "-10000" has the six characters a time needs, and "-1" would pass as a number for the hour.
    // The check has to be for digits, not just for the length and for parts that convert.
    QTest::newRow("until, a sign in the time") << "FREQ=DAILY;UNTIL=20270331T-10000"
                                               << ""
                                               << "UNTIL";
    // Each of these breaks the form in its own way: a Z after a date alone, seven digits, a time
    // without seconds, dashes, a sign in the place of a digit, and a wrong letter between date and
    // time.
    for (const char *until :
         {"20270331Z", "2027033", "20270331T2359", "2027-3-31", "+0270331", "20270331X235959"})
        QTest::addRow("bad until %s", until)
            << QStringLiteral("FREQ=DAILY;UNTIL=%1").arg(QLatin1String(until)) << ""
            << "UNTIL";
    QTest::newRow("twice") << "FREQ=DAILY;FREQ=WEEKLY"
                           << ""
                           << "twice";
    QTest::newRow("no value") << "FREQ"
                              << ""
                              << "cannot be read";
}

// For an accepted rule, reading the written form once more must give an equal rule, so toString()
// loses nothing of it. That second call also shows that the reason may be passed as a null
// pointer.
void TestRules::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, written);
    QFETCH(QString, why);
    QString reason;
    const auto parsed = RecurrenceRule::parse(text, &reason);
    if (written.isEmpty()) {
        QVERIFY2(!parsed, qPrintable(parsed ? parsed->rule.toString() : QString()));
        QVERIFY2(reason.contains(why), qPrintable(reason));
        return;
    }
    QVERIFY2(parsed, qPrintable(reason));
    QCOMPARE(parsed->rule.toString(), written);
    QVERIFY(RecurrenceRule::parse(written, nullptr)->rule == parsed->rule);
}

// Each list is written out by hand and begins with the anchor, whether the rule gives that day or
// not. The rows are about short months, leap years, the start of the week and the ways a rule can
// end.
void TestRules::occurrences_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<WallTime>("anchor");
    QTest::addColumn<QList<WallTime>>("expected");

    QTest::newRow("weekdays set") << "FREQ=WEEKLY;BYDAY=MO,WE,FR" << at(2026, 6, 1)
                                  << QList<WallTime>{at(2026, 6, 1), at(2026, 6, 3), at(2026, 6, 5),
                                                     at(2026, 6, 8)};
    // February 2026 has 28 days, so two days after the 27th is 1 March: the step runs on across
    // the end of the month.
    QTest::newRow("every other day")
        << "FREQ=DAILY;INTERVAL=2" << at(2026, 2, 27)
        << QList<WallTime>{at(2026, 2, 27), at(2026, 3, 1), at(2026, 3, 3)};
    // Tuesday 2 June is in the week that began on Sunday 31 May, so the next week taken begins on
    // 14 June. With weeks from Monday, the first week would also have contained Sunday 7 June.
    QTest::newRow("every other week, week from Sunday")
        << "FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,TU;WKST=SU" << at(2026, 6, 2)
        << QList<WallTime>{at(2026, 6, 2), at(2026, 6, 14), at(2026, 6, 16), at(2026, 6, 28)};
    QTest::newRow("last friday") << "FREQ=MONTHLY;BYDAY=-1FR" << at(2026, 1, 30)
                                 << QList<WallTime>{at(2026, 1, 30), at(2026, 2, 27),
                                                    at(2026, 3, 27), at(2026, 4, 24)};
    QTest::newRow("first monday") << "FREQ=MONTHLY;BYDAY=1MO" << at(2026, 6, 1)
                                  << QList<WallTime>{at(2026, 6, 1), at(2026, 7, 6),
                                                     at(2026, 8, 3)};
    QTest::newRow("last day of the month")
        << "FREQ=MONTHLY;BYMONTHDAY=-1" << at(2024, 1, 31)
        << QList<WallTime>{at(2024, 1, 31), at(2024, 2, 29), at(2024, 3, 31), at(2024, 4, 30)};
    // A month without a 31st is passed over; the occurrence is not moved to the 30th.
    QTest::newRow("the 31st skips short months")
        << "FREQ=MONTHLY;BYMONTHDAY=31" << at(2026, 1, 31)
        << QList<WallTime>{at(2026, 1, 31), at(2026, 3, 31), at(2026, 5, 31), at(2026, 7, 31)};
    QTest::newRow("29 February only in leap years")
        << "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29" << at(2024, 2, 29)
        << QList<WallTime>{at(2024, 2, 29), at(2028, 2, 29), at(2032, 2, 29)};
    QTest::newRow("last Sunday of March and October")
        << "FREQ=YEARLY;BYMONTH=3,10;BYDAY=-1SU" << at(2026, 3, 29, 2, 30)
        << QList<WallTime>{at(2026, 3, 29, 2, 30), at(2026, 10, 25, 2, 30), at(2027, 3, 28, 2, 30)};
    // Without BYMONTH the place is counted within the year. The first Monday of 2026 is 5 January,
    // and 19 weeks after it is 18 May.
    QTest::newRow("20th Monday of the year")
        << "FREQ=YEARLY;BYDAY=20MO" << at(2026, 5, 18)
        << QList<WallTime>{at(2026, 5, 18), at(2027, 5, 17), at(2028, 5, 15)};
    // BYDAY and BYMONTHDAY must both hold, so after March 2026 the next Friday the 13th is in
    // November.
    QTest::newRow("Friday the 13th")
        << "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13" << at(2026, 2, 13)
        << QList<WallTime>{at(2026, 2, 13), at(2026, 3, 13), at(2026, 11, 13), at(2027, 8, 13)};
    // In a daily rule the BY parts are filters on the days. 10 January passes neither of them and
    // is in the list as the anchor.
    QTest::newRow("daily, on the last day of the month")
        << "FREQ=DAILY;BYMONTHDAY=-1;BYMONTH=2,4" << at(2027, 1, 10)
        << QList<WallTime>{at(2027, 1, 10), at(2027, 2, 28), at(2027, 4, 30), at(2028, 2, 29)};
    // BYMONTHDAY without BYMONTH applies to each month, so November is followed by December. Then
    // the interval passes over 2027, and in the leap year 2028 the second last day of February is
    // the 28th.
    QTest::newRow("yearly on a day of every month")
        << "FREQ=YEARLY;INTERVAL=2;BYMONTHDAY=-2" << at(2026, 11, 29)
        << QList<WallTime>{at(2026, 11, 29), at(2026, 12, 30), at(2028, 1, 30), at(2028, 2, 28)};
    QTest::newRow("weekdays in summer")
        << "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR;BYMONTH=7" << at(2026, 6, 30)
        << QList<WallTime>{at(2026, 6, 30), at(2026, 7, 1), at(2026, 7, 2), at(2026, 7, 3),
                           at(2026, 7, 6)};
    // Hours and minutes are combined, two by two, which gives four occurrences a day before the
    // next day begins.
    QTest::newRow("times of the day")
        << "FREQ=DAILY;BYHOUR=9,13;BYMINUTE=0,30" << at(2026, 6, 1)
        << QList<WallTime>{at(2026, 6, 1), at(2026, 6, 1, 9, 30), at(2026, 6, 1, 13),
                           at(2026, 6, 1, 13, 30), at(2026, 6, 2)};
    QTest::newRow("count counts the anchor")
        << "FREQ=WEEKLY;BYDAY=TU,TH;COUNT=3" << at(2026, 6, 2)
        << QList<WallTime>{at(2026, 6, 2), at(2026, 6, 4), at(2026, 6, 9)};
    // 1 June is a Monday and not given by the rule, yet it uses up one of the three, so two
    // Tuesdays follow.
    QTest::newRow("an anchor off the rule still comes first")
        << "FREQ=WEEKLY;BYDAY=TU;COUNT=3" << at(2026, 6, 1)
        << QList<WallTime>{at(2026, 6, 1), at(2026, 6, 2), at(2026, 6, 9)};
    QTest::newRow("until is included")
        << "FREQ=DAILY;UNTIL=20260603T090000" << at(2026, 6, 1)
        << QList<WallTime>{at(2026, 6, 1), at(2026, 6, 2), at(2026, 6, 3)};
    // An end before the start does not take away the anchor.
    QTest::newRow("until before the anchor leaves the anchor")
        << "FREQ=DAILY;UNTIL=20260501T000000" << at(2026, 6, 1) << QList<WallTime>{at(2026, 6, 1)};
    // Steps of four years from 2025 lead to 2029, 2033 and so on, none of them a leap year, so
    // there is no further 29 February. The search has to give up by itself instead of looking for
    // ever.
    QTest::newRow("a rule that never falls due again")
        << "FREQ=YEARLY;INTERVAL=4;BYMONTH=2;BYMONTHDAY=29" << at(2025, 2, 28)
        << QList<WallTime>{at(2025, 2, 28)};
    // The rule has no end of its own; the list stops because the next date would be past the year
    // 9999.
    QTest::newRow("no later than the year 9999")
        << "FREQ=YEARLY" << at(9998, 12, 31) << QList<WallTime>{at(9998, 12, 31), at(9999, 12, 31)};
}

void TestRules::occurrences()
{
    QFETCH(QString, rule);
    QFETCH(WallTime, anchor);
    QFETCH(QList<WallTime>, expected);
    // One occurrence more than expected is asked for, so that the size check can show that a
    // finished rule gives nothing further. That check also runs for lists of one or two entries,
    // so a new row for an endless rule without COUNT or UNTIL needs at least three.
    const QList<WallTime> got = firstOccurrences(ruleOf(rule), anchor, int(expected.size()) + 1);
    QCOMPARE(show(got.mid(0, expected.size())), show(expected));
    // Where the list is known to end, it ends.
    if (rule.contains(QLatin1String("COUNT")) || rule.contains(QLatin1String("UNTIL")) ||
        expected.size() <= 2)
        QCOMPARE(got.size(), expected.size());
}

// Random rules against libical's iterator (slow: it works through ICU calendars, so a few
// hundred rules): the first occurrences, and the first one at or after
// random moments (which skips straight to the right period instead of walking from the anchor).
void TestRules::matchesLibical()
{
    QRandomGenerator rng(20260601);
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        RecurrenceRule rule = randomRule(rng);
        // Days up to 28 exist in each month, so at() cannot be given a date that is not there. The
        // minutes are 0 or 30.
        const WallTime anchor = at(2020 + rng.bounded(8), 1 + rng.bounded(12), 1 + rng.bounded(28),
                                   rng.bounded(24), rng.bounded(2) * 30);
        // libical 3.0 takes YEARLY;BYMONTHDAY without BYMONTH in the anchor's month only; RFC 5545
        // (and python-dateutil, and this engine) in every month.
        if (rule.frequency == RecurrenceRule::Yearly && !rule.byMonthDay.isEmpty() &&
            rule.byMonth.isEmpty())
            continue;
        // libical 3.0 gives nothing at all for DAILY with a BYMONTHDAY counted from the end.
        if (rule.frequency == RecurrenceRule::Daily &&
            std::any_of(rule.byMonthDay.begin(), rule.byMonthDay.end(),
                        [](int d) { return d < 0; }))
            continue;
        // libical stops in the 2580s; the comparison keeps to this century and the next. A rule
        // with nothing in that time would only keep libical looking for its limit.
        const auto tooLate = [](const WallTime &w) {
            return w.date().year() >= 2200;
        };
        // 41 are fetched because the anchor is taken out on the next line: libicalOccurrences()
        // leaves it out as well, and 40 remain to compare.
        QList<WallTime> mine = firstOccurrences(rule, anchor, 41);
        mine.removeAll(anchor);
        mine.removeIf(tooLate);
        if (mine.isEmpty())
            continue;
        // libical counts only what the rule gives, RFC 5545 the anchor too: with COUNT they agree
        // only when the anchor is one the rule gives.
        if (rule.count > 0) {
            // A count of 0 means no count. Without it, the first occurrence libical gives tells
            // whether the anchor is on the rule; if it is not, the two would count differently and
            // the rule is passed over.
            RecurrenceRule endless = rule;
            endless.count = 0;
            const QList<WallTime> first = libicalOccurrences(endless, anchor, 1, true);
            if (first.isEmpty() || first.first() != anchor)
                continue;
        }
        QList<WallTime> theirs = libicalOccurrences(rule, anchor, 40);
        theirs.removeIf(tooLate);
        QVERIFY2(show(mine.mid(0, 40)) == show(theirs),
                 qPrintable(QStringLiteral("%1 from %2:\n mine   %3\n libical %4")
                                .arg(rule.toString(), anchor.toString(), show(mine.mid(0, 40)),
                                     show(theirs))));
        // Starting anywhere gives the first one at or after the start.
        const RuleExpansion e(rule, anchor);
        // Fetched again because mine has lost the anchor and the far years, both of which
        // firstFrom() may rightly give.
        QList<WallTime> all = firstOccurrences(rule, anchor, 41);
        for (int k = 0; k < 5 && !all.isEmpty(); ++k) {
            // A moment up to three years after the anchor, at any second of the day, so it will
            // hardly ever be an occurrence itself.
            const WallTime from =
                anchor.addSecs(qint64(rng.bounded(3 * 365)) * 86400 + rng.bounded(86400));
            const auto first =
                std::find_if(all.begin(), all.end(), [&](const WallTime &w) { return w >= from; });
            // Past the last of the 41 listed occurrences there is nothing to compare with, even if
            // the rule itself goes on.
            if (first == all.end())
                continue;
            QCOMPARE(e.firstFrom(from).toString(), first->toString());
        }
        ++compared;
    }
    qInfo("%d rules compared", compared);
    // The rules passed over above could leave the test with little to do and still let it pass.
    // More than 250 of the 400 must have been compared, so a further exclusion may need more
    // rounds.
    QVERIFY(compared > 250);
}

// The end lies before, on or after the start. Where noEnd is set, until still holds some date, in
// "daily forever" one before the start, and it must have no influence.
void TestRules::plainKindsMatchDueRules_data()
{
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<bool>("noEnd");
    QTest::addColumn<QDate>("until");

    const QDate d(2026, 3, 15);
    QTest::newRow("once") << int(FreqOnce) << d << false << d;
    QTest::newRow("once, forever set") << int(FreqOnce) << d << true << d.addDays(30);
    QTest::newRow("daily forever") << int(FreqDaily) << d << true << d.addDays(-3);
    QTest::newRow("daily ten days") << int(FreqDaily) << d << false << d.addDays(9);
    QTest::newRow("daily, end before start") << int(FreqDaily) << d << false << d.addDays(-1);
    QTest::newRow("daily, end on start") << int(FreqDaily) << d << false << d;
    QTest::newRow("weekly") << int(FreqWeekly) << d << true << d;
    // 60 days are eight weeks and four days, so the last occurrence is on day 56 and not on the
    // end date.
    QTest::newRow("weekly, end mid-week") << int(FreqWeekly) << d << false << d.addDays(60);
    QTest::newRow("monthly on the 31st") << int(FreqMonthly) << QDate(2026, 1, 31) << true << d;
    // From January 2027 to August 2028 there is a February with 28 days and one with 29, so the
    // missing day and the existing one are both met.
    QTest::newRow("monthly on the 29th")
        << int(FreqMonthly) << QDate(2027, 1, 29) << false << QDate(2028, 8, 1);
    QTest::newRow("annually on 29 February")
        << int(FreqAnnually) << QDate(2024, 2, 29) << true << d;
    QTest::newRow("annually") << int(FreqAnnually) << QDate(2025, 12, 31) << false
                              << QDate(2027, 12, 31);
    // 7 is none of the five kinds. Whatever the due rules make of it, the engine has to do the
    // same.
    QTest::newRow("unknown frequency") << 7 << d << true << d;
}

// The five plain kinds fall due on exactly the days the due rules present them.
void TestRules::plainKindsMatchDueRules()
{
    QFETCH(int, frequency);
    QFETCH(QDate, start);
    QFETCH(bool, noEnd);
    QFETCH(QDate, until);
    const TAlarmInfo alarm = plainReminder(frequency, start, noEnd, until);
    const Occurrences o(alarm);
    // Begins ten days early to show that nothing falls due before the start, and runs for five
    // years, which include a 29 February for each of the rows.
    for (QDate day = start.addDays(-10); day <= start.addYears(5); day = day.addDays(1)) {
        const bool due = decideDue(alarm, day).present;
        // The message is put together only after a difference is found, since this line is reached
        // some 1,800 times for each row.
        if (occursOn(o, day) != due)
            QVERIFY2(false, qPrintable(QStringLiteral("%1: engine %2, due rules %3")
                                           .arg(day.toString(Qt::ISODate))
                                           .arg(occursOn(o, day))
                                           .arg(due)));
    }
}

// Shows how a schedule's exceptions and rule act on the plain fields of a reminder. After each
// change to parts, a new schedule is made and set, and a new Occurrences is built from the
// reminder.
void TestRules::exceptionsAndLast()
{
    TAlarmInfo a = plainReminder(FreqWeekly, QDate(2026, 6, 1), false, QDate(2026, 6, 29));
    Schedule::Parts parts;
    parts.uid = QStringLiteral("x");
    // The Mondays from 1 to 29 June are the 1st, 8th, 15th, 22nd and 29th. Two of them are taken
    // out. 10 June is a Wednesday, matches no occurrence and changes nothing, so the 1st, 15th and
    // 22nd remain.
    parts.exceptions = {at(2026, 6, 8), at(2026, 6, 29), at(2026, 6, 10)};
    a.schedule = Schedule::make(parts);
    const Occurrences o(a);
    QCOMPARE(show(o.between(at(2026, 1, 1), at(2027, 1, 1))),
             show({at(2026, 6, 1), at(2026, 6, 15), at(2026, 6, 22)}));
    // The last one is an exception: the one before it is the last.
    QCOMPARE(o.last().toString(), at(2026, 6, 22).toString());
    // hasAfter() does not count the moment it is given: from the 16th the 22nd is still to come,
    // from the 22nd itself nothing is, because the 29th is an exception.
    QVERIFY(o.hasAfter(at(2026, 6, 16)));
    QVERIFY(!o.hasAfter(at(2026, 6, 22)));

    // The anchor itself can be an exception.
    parts.exceptions = {at(2026, 6, 1)};
    a.schedule = Schedule::make(parts);
    // The list of exceptions was replaced, so 8 June is an occurrence again and is now the first
    // one.
    QCOMPARE(Occurrences(a).firstFrom(at(2026, 1, 1)).toString(), at(2026, 6, 8).toString());

    // COUNT's last occurrence, and an endless rule has none.
    parts.exceptions.clear();
    // The plain fields still say weekly until 29 June. That the last occurrence is 24 April, the
    // fourth last Friday, shows that the schedule's rule goes before them.
    parts.rule = ruleOf(QStringLiteral("FREQ=MONTHLY;BYDAY=-1FR;COUNT=4"));
    a.StartDate = dateToValue(QDate(2026, 1, 30));
    a.schedule = Schedule::make(parts);
    QCOMPARE(Occurrences(a).last().toString(), at(2026, 4, 24).toString());
    parts.rule = ruleOf(QStringLiteral("FREQ=MONTHLY;BYDAY=-1FR"));
    a.schedule = Schedule::make(parts);
    // The reminder still has Forever off and an end date, but a rule without COUNT or UNTIL has no
    // last occurrence, and an invalid time says so.
    QVERIFY(!Occurrences(a).last().isValid());
}

// Where plain is true, a plain kind says all that the rule does. In the other rows the rule has to
// be kept, and frequency is the kind that covers all its days, usually with some more. 1 June 2026
// is a Monday, which decides which rules add nothing to the anchor.
void TestRules::projection_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<WallTime>("anchor");
    QTest::addColumn<bool>("plain"); // needs no rule of its own
    QTest::addColumn<int>("frequency");
    QTest::addColumn<QDate>("until"); // invalid: forever

    const WallTime mon = at(2026, 6, 1); // a Monday
    QTest::newRow("daily") << "FREQ=DAILY" << mon << true << int(FreqDaily) << QDate();
    QTest::newRow("weekly on its weekday")
        << "FREQ=WEEKLY;BYDAY=MO" << mon << true << int(FreqWeekly) << QDate();
    QTest::newRow("monthly on its day")
        << "FREQ=MONTHLY;BYMONTHDAY=1" << mon << true << int(FreqMonthly) << QDate();
    QTest::newRow("yearly on its day")
        << "FREQ=YEARLY;BYMONTH=6;BYMONTHDAY=1" << mon << true << int(FreqAnnually) << QDate();
    // The count becomes a date: the third Monday from 1 June is the 15th.
    QTest::newRow("count as an end date")
        << "FREQ=WEEKLY;COUNT=3" << mon << true << int(FreqWeekly) << QDate(2026, 6, 15);
    QTest::newRow("until after the time") << "FREQ=DAILY;UNTIL=20260610T235959" << mon << true
                                          << int(FreqDaily) << QDate(2026, 6, 10);
    // The last day is the 9th, because on the 10th the rule ends at 08:00, an hour before the
    // reminder's time.
    QTest::newRow("until before the time")
        << "FREQ=DAILY;UNTIL=20260610T080000" << mon << true << int(FreqDaily) << QDate(2026, 6, 9);
    // A single occurrence is a Once reminder, whatever frequency the rule names.
    QTest::newRow("one occurrence")
        << "FREQ=WEEKLY;BYDAY=MO,TU;COUNT=1" << mon << true << int(FreqOnce) << QDate(2026, 6, 1);

    QTest::newRow("weekdays") << "FREQ=WEEKLY;BYDAY=MO,WE,FR" << mon << false << int(FreqDaily)
                              << QDate();
    QTest::newRow("every other week")
        << "FREQ=WEEKLY;INTERVAL=2" << mon << false << int(FreqWeekly) << QDate();
    // Steps of 14 days stay on one weekday, so Weekly covers them with fewer needless days than
    // Daily would.
    QTest::newRow("every 14 days")
        << "FREQ=DAILY;INTERVAL=14" << mon << false << int(FreqWeekly) << QDate();
    QTest::newRow("first monday") << "FREQ=MONTHLY;BYDAY=1MO" << mon << false << int(FreqWeekly)
                                  << QDate();
    // The last days of the months share neither a weekday nor a day number, so Daily is the one
    // kind that covers them.
    QTest::newRow("last day of the month")
        << "FREQ=MONTHLY;BYMONTHDAY=-1" << at(2026, 1, 31) << false << int(FreqDaily) << QDate();
    QTest::newRow("every third month")
        << "FREQ=MONTHLY;INTERVAL=3" << mon << false << int(FreqMonthly) << QDate();
    QTest::newRow("every other year")
        << "FREQ=YEARLY;INTERVAL=2" << mon << false << int(FreqAnnually) << QDate();
    QTest::newRow("every twelve months")
        << "FREQ=MONTHLY;INTERVAL=12" << mon << false << int(FreqAnnually) << QDate();
    // 1 June and 1 December have the same day number, so Monthly covers both where Annually would
    // miss one.
    QTest::newRow("in some months")
        << "FREQ=YEARLY;BYMONTH=6,12" << mon << false << int(FreqMonthly) << QDate();
    // These dates share a weekday and a day number. Of the two kinds that would do, Monthly is
    // taken, as it has fewer needless days.
    QTest::newRow("friday the 13th") << "FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13" << at(2026, 2, 13)
                                     << false << int(FreqMonthly) << QDate();
    QTest::newRow("several times a day")
        << "FREQ=DAILY;BYHOUR=9,17" << mon << false << int(FreqDaily) << QDate();
    // The five occurrences are on 1, 3, 5, 8 and 10 June, so the daily kind ends on the 10th.
    QTest::newRow("weekdays, counted") << "FREQ=WEEKLY;BYDAY=MO,WE,FR;COUNT=5" << mon << false
                                       << int(FreqDaily) << QDate(2026, 6, 10);
    // The end is the day of the last occurrence, the first Monday of December, and not the date in
    // UNTIL.
    QTest::newRow("first monday until") << "FREQ=MONTHLY;BYDAY=1MO;UNTIL=20261231T235959" << mon
                                        << false << int(FreqWeekly) << QDate(2026, 12, 7);
}

// Three functions have to agree about one rule: plainEquivalent() tells whether a plain kind is
// enough, projectRule() gives the plain fields, and fieldsForRule() gives what is stored, with a
// rule in it just when the plain kind is not enough.
void TestRules::projection()
{
    QFETCH(QString, rule);
    QFETCH(WallTime, anchor);
    QFETCH(bool, plain);
    QFETCH(int, frequency);
    QFETCH(QDate, until);
    const RecurrenceRule r = ruleOf(rule);
    QCOMPARE(plainEquivalent(r, anchor).has_value(), plain);
    const PlainFields p = projectRule(r, anchor);
    QCOMPARE(p.frequency, frequency);
    QCOMPARE(p.endless, !until.isValid());
    QCOMPARE(p.untilDate, until);
    // 12345.0 stands for the end date a reminder already had. A rule without an end has to hand it
    // back unchanged, one with an end has to replace it.
    const RuleFields f = fieldsForRule(r, anchor, 12345.0);
    QCOMPARE(f.rule.has_value(), !plain);
    QCOMPARE(f.untilDate, until.isValid() ? dateToValue(until) : 12345.0);
}

// Whatever the rule, the plain kind written for it falls due on every day the rule does, from
// its first occurrence to its last: a program that reads only the data file misses none.
void TestRules::projectionMissesNoDay()
{
    QRandomGenerator rng(7);
    for (int i = 0; i < 600; ++i) {
        const RecurrenceRule rule = randomRule(rng);
        const WallTime anchor =
            at(2024 + rng.bounded(4), 1 + rng.bounded(12), 1 + rng.bounded(28), 9);
        const PlainFields p = projectRule(rule, anchor);
        // For an endless projection untilDate is invalid, so the anchor's date fills the field;
        // with Forever set it has no influence.
        const TAlarmInfo plain = plainReminder(p.frequency, anchor.date(), p.endless,
                                               p.endless ? anchor.date() : p.untilDate);
        // The plain kind may fall due on more days than the rule, which is not checked here; what
        // counts is a day of the rule that it misses. decideDue() looks at days, so a rule with
        // several times a day asks about the same day more than once.
        for (const WallTime &w : firstOccurrences(rule, anchor, 200))
            if (!decideDue(plain, w.date()).present) // the message only when it fails: it is slow
                QVERIFY2(false,
                         qPrintable(QStringLiteral("%1 from %2 projects to %3, which misses %4")
                                        .arg(rule.toString(), anchor.toString())
                                        .arg(p.frequency)
                                        .arg(w.toString())));
    }
}

// A console main() is enough, as nothing here opens a window. The class is declared in this source
// file, so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestRules)
#include "tst_rules.moc"
