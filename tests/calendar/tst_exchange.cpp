// SPDX-License-Identifier: GPL-3.0-or-later
// iCalendar in and out: the text layer, import of calendars as calendar programs write them
// (fixtures written after RFC 5545 and after what Google Calendar, Outlook, KAlarm and task
// lists put in their files), export, one reminder as one event, and the round trip.
#include "calendar/icalendar.h"
#include "calendar/icsexchange.h"
#include "calendar/projection.h"
#include "calendar/schedule.h"
#include "calendar/sidefile.h"
#include "calendartest.h"
#include "store/reminderstore.h"
#include "testsupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;
using test::describe;

namespace {

// What one import gave, with two look-ups into it. byDescription holds plain pointers to reminders
// that result owns, so they are good only while this object lives; the tests keep it in a local
// variable and take their pointers from that. A null pointer from value() means that nothing came
// in under that description.
struct Imported
{
    ImportResult result;
    // The key is compared with case, so "Twice" and "TWICE" can be asked for separately although
    // the import treats them as one name.
    QHash<QString, const TAlarmInfo *> byDescription;
    // A reason found here does not by itself show that the event is missing, which is why
    // importFixture() looks into byDescription as well.
    QHash<QString, QString> problems; // label -> reason
};

// Imports a fixture under fixed conditions: the given list, the local zone that initTestCase()
// set, and a fixed "now", so the expected values do not move with the day the tests run. The list
// matters for names already taken; with an empty one the events of a file can clash only with each
// other.
Imported importFile(const QString &name, const TAlarmList &list = TAlarmList(),
                    bool keepFilesToOpen = false)
{
    EventReadOptions options;
    // Off unless a test asks for it. importReport() imports the same file with both settings and
    // compares what becomes of the program to open.
    options.keepFilesToOpen = keepFilesToOpen;
    options.nowUtc = QDateTime(QDate(2026, 5, 20), QTime(12, 0), Qt::UTC);
    // The look-ups are filled from out.result once it is in place. The pointers taken below name
    // the reminders themselves and not slots of their container, so they stay good when out is
    // moved to the caller.
    Imported out{importCalendar(test::fixture(name), list, LocalZone(), options), {}, {}};
    for (const auto &r : out.result.reminders)
        out.byDescription.insert(r->Description, r.get());
    for (const ImportItem &item : out.result.report)
        out.problems.insert(item.label, item.reason);
    return out;
}

// An enabled, endless reminder without a schedule, to which a test then makes its changes.
// UntilDate gets the start date although Forever is set, so a test that clears Forever has to set
// UntilDate too, or the reminder ends on the day it starts. Forever is also set for a Once
// reminder, where it has no effect on the days.
TAlarmInfo reminder(const QString &description, qint32 frequency, QDate start, QTime at)
{
    TAlarmInfo a;
    a.Description = description;
    a.Frequency = frequency;
    a.StartDate = dateToValue(start);
    a.AlarmTime = timeToValue(at);
    a.UntilDate = a.StartDate;
    a.Forever = true;
    a.Enabled = true;
    return a;
}

} // namespace

// Qt Test runs these slots in the order declared; one ending in _data fills a table, and the slot
// of the same name then runs once for each row. The slots share no members, just the process's
// time zone, so each can also be run alone.
class TestExchange : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots. The times expected in importFixture_data() are
    // Berlin times; without this, the rows with UTC or another zone would give the times of
    // whatever zone the machine is set to.
    void initTestCase() { test::useBerlinTime(); }
    void contentLines();
    void contentLineErrors_data();
    void contentLineErrors();
    void importFixture_data();
    void importFixture();
    void importKeepsWhatItDoesNotUse();
    void importReport();
    void exportShape();
    void oneEventBothWays();
    void roundTrip();
};

// Follows text through parse(), the look-ups in the component tree, unescapeText() and text(), and
// then the other way through IcalWriter. Unfolding and unescaping are two steps: parse() joins
// folded lines but leaves the backslashes in a value, so code that wants readable text has to call
// unescapeText() itself.
void TestExchange::contentLines()
{
    // Folded with a blank and with a tab, LF-only lines, a byte-order mark, lower-case names,
    // a quoted parameter holding ':' and ';', and escaped text.
    const QByteArray text = "\xEF\xBB\xBF"
                            "begin:VCALENDAR\n"
                            "BEGIN:VEVENT\r\n"
                            "SUMMARY;X-NOTE=\"a:b;c\";LANGUAGE=en:One\\, two\\; th\r\n"
                            " ree\\\\ \\nfour\r\n"
                            "DESCRIPTION:x\n"
                            "\ty\n"
                            "END:VEVENT\n"
                            "END:vcalendar\n";
    QString why;
    const auto doc = IcalDocument::parse(text, &why);
    QVERIFY2(doc, qPrintable(why));
    // The BEGIN and END lines spell their names in different case and still pair up, which gives
    // one component at the top with the event inside it.
    QCOMPARE(doc->components().size(), size_t(1));
    const IcalComponent &event = doc->components()[0].components.at(0);
    // The file has these names in capitals and the questions are in small letters: component and
    // property names are compared without regard to case, and so are parameter names below.
    QVERIFY(event.is("vevent"));
    const IcalProperty *summary = event.property("summary");
    QVERIFY(summary);
    // The quotes are gone from the parameter, and the colon between them did not start the value.
    // Split at the first colon, the line would have had a value beginning with b;c.
    QCOMPARE(summary->param("x-note"), QByteArray("a:b;c"));
    QCOMPARE(summary->param("LANGUAGE"), QByteArray("en"));
    QVERIFY(!summary->hasParam("TZID"));
    // The fold takes away the line break and the one blank after it, so "th" and "ree" become
    // "three". Then the escaped comma and semicolon lose their backslash, a double backslash
    // becomes one, and \n becomes a line feed. The blank before \n belongs to the text and stays.
    QCOMPARE(unescapeText(summary->value), QStringLiteral("One, two; three\\ \nfour"));
    QCOMPARE(unescapeText(event.property("DESCRIPTION")->value), QStringLiteral("xy"));
    // text() gives the lines unfolded and with CRLF, whatever breaks the file had, but leaves
    // escapes and quotes as they were. It is iCalendar text that can be parsed again, not text to
    // show.
    QCOMPARE(event.text(), QByteArray("BEGIN:VEVENT\r\n"
                                      "SUMMARY;X-NOTE=\"a:b;c\";LANGUAGE=en:One\\, two\\; "
                                      "three\\\\ \\nfour\r\n"
                                      "DESCRIPTION:xy\r\n"
                                      "END:VEVENT\r\n"));

    // Folds are joined in place: the lines after them (and the components' texts, which keep
    // an alarm Kestrin does not present) are moved down, whatever their line breaks; an empty
    // line inside a fold does not end it.
    const QByteArray shifted = "BEGIN:VCALENDAR\r\n"
                               "X-A:1\r\n"
                               " 2\r\n"
                               "\r\n"
                               "\t3\n"
                               "BEGIN:VALARM\n"
                               "ACTION:EMAIL\r\n"
                               "X-B:4\r\n"
                               " 5\r\n"
                               "END:VALARM\r\n"
                               "X-C:6\n"
                               "END:VCALENDAR";
    const auto moved = IcalDocument::parse(shifted, &why);
    QVERIFY2(moved, qPrintable(why));
    const IcalComponent &calendar = moved->components().at(0);
    // Joined from "1", "2" and "3"; the empty line between the two continuation lines is gone with
    // the folds.
    QCOMPARE(calendar.property("X-A")->value, QByteArrayView("123"));
    // line is the content line with its name but without its break. X-C stands behind all the
    // folds in this text, so a view still pointing to the place before the move would show here.
    QCOMPARE(calendar.property("X-C")->line, QByteArrayView("X-C:6"));
    QCOMPARE(calendar.components.at(0).text(),
             QByteArray("BEGIN:VALARM\r\nACTION:EMAIL\r\nX-B:45\r\nEND:VALARM\r\n"));
    // The alarm appears in its place between X-A and X-C, so the outer text keeps the order of the
    // file. The input mixes LF and CRLF and has no break after its last line; the output ends each
    // line with CRLF.
    QCOMPARE(calendar.text(), QByteArray("BEGIN:VCALENDAR\r\nX-A:123\r\nBEGIN:VALARM\r\n"
                                         "ACTION:EMAIL\r\nX-B:45\r\nEND:VALARM\r\nX-C:6\r\n"
                                         "END:VCALENDAR\r\n"));

    // Written back: escaped, folded at 75 octets without cutting a character in two, CRLF.
    IcalWriter w;
    // "DESCRIPTION:" takes 12 octets, so at most 63 of the 70 letters fit into the first line. The
    // rest goes on to a continuation line with the umlauts, the marks that need a backslash and a
    // CRLF inside the text.
    const QString long_ = QString(70, QLatin1Char('a')) + QStringLiteral("äöü;, \\\r\nend");
    w.text("DESCRIPTION", long_);
    const QByteArray written = w.take();
    // Splitting at LF leaves the CR at the end of each piece, hence 76. The last piece, after the
    // final break, is empty and passes both checks.
    for (const QByteArray &line : written.split('\n')) {
        QVERIFY(line.size() <= 76); // 75 octets and the CR
        // Decoding puts a replacement character where a UTF-8 sequence is broken, so the bytes
        // come back the same only if no character was cut by a fold.
        QVERIFY(QString::fromUtf8(line).toUtf8() == line);
    }
    // parse() refuses a property that stands outside a component, so the written line is put into
    // one before it is read.
    const auto back = IcalDocument::parse("BEGIN:X\r\n" + written + "END:X\r\n", &why);
    QVERIFY2(back, qPrintable(why));
    // The CRLF inside the text comes back as a plain LF: the text layer has one escape, \n, for a
    // line break and does not tell the two apart.
    QCOMPARE(unescapeText(back->components()[0].property("DESCRIPTION")->value),
             QString(long_).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));

    // A kept line of a damaged file with no UTF-8 character start in 75 octets is folded all the
    // same, where each line is full (it once never ended).
    IcalWriter damaged;
    // 0x80 is a continuation byte in UTF-8, so in the 200 of them there is no place where a
    // character begins and a fold could be moved back to.
    const QByteArray junk = "X-JUNK:" + QByteArray(200, '\x80');
    // line() takes a finished content line as bytes, where text() above was given a name and a
    // string to escape.
    damaged.line(junk);
    const QByteArray folded = damaged.take();
    for (const QByteArray &line : folded.split('\n'))
        QVERIFY(line.size() <= 76);
    // Taking out each break together with the blank after it undoes the folds, and chopped(2)
    // removes the break at the end. What is left must be the input, so folding neither lost nor
    // added an octet.
    QCOMPARE(QByteArray(folded).replace("\r\n ", "").chopped(2), junk);
}

// Each row is a text that parse() must refuse and a piece of the reason it must give. The line
// numbers in the reasons are those of the file, counted from 1 before folded lines are joined.
void TestExchange::contentLineErrors_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("why");
    QTest::newRow("no colon") << QByteArray("BEGIN:VCALENDAR\r\nVERSION 2.0\r\nEND:VCALENDAR\r\n")
                              << "line 2";
    QTest::newRow("end without begin")
        << QByteArray("BEGIN:VCALENDAR\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n") << "line 2";
    // Two components are still open where the text stops, VEVENT inside VCALENDAR.
    QTest::newRow("cut off") << QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:x\r\n")
                             << "has no END";
    QTest::newRow("outside any component") << QByteArray("SUMMARY:x\r\n") << "outside";
    QTest::newRow("folded line counts as one")
        << QByteArray("BEGIN:VCALENDAR\r\nX-A:1\r\n 2\r\nbroken\r\nEND:VCALENDAR\r\n") << "line 4";
    QTest::newRow("after a fold and an empty line")
        << QByteArray("BEGIN:VCALENDAR\r\nX-A:1\r\n 2\r\n\r\n 3\r\nX-B:4\r\nbroken\r\n")
        << "line 7";
}

// The row's text need only be a part of the reason, so the words around it can change without
// touching the table.
void TestExchange::contentLineErrors()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, why);
    QString reason;
    QVERIFY(!IcalDocument::parse(text, &reason));
    QVERIFY2(reason.contains(why), qPrintable(reason));
}

// Each row names a fixture, one item in it and what must become of that item. The whole file is
// imported again for each row, so rows do not depend on one another. After "left out: " comes a
// part of the reason; anything else is the complete describe() text of the reminder.
void TestExchange::importFixture_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("item");     // description, or the label of an item left out
    QTest::addColumn<QString>("expected"); // describe() of the reminder, or "left out: <reason>"

    // Google Calendar, with the times in Berlin, where the tests run.
    QTest::newRow("TZID, weekly, EXDATE, UNTIL in UTC, alarm before")
        << "zones.ics"
        << "Standup"
        << "Daily 2026-06-01 09:20:00 until 2026-12-30 rule FREQ=WEEKLY;BYDAY=MO,WE,FR;"
           "UNTIL=20261231T234959 except 2026-06-03 09:20:00,2026-06-05 09:20:00";
    // The reminder falls on the day of the alarm, not on that of the event, and it is this earlier
    // day that repeats each year.
    QTest::newRow("all-day birthday, alarm the day before") << "zones.ics"
                                                            << "Anna's birthday"
                                                            << "Annually 1980-02-13 09:00:00";
    QTest::newRow("UTC, once") << "zones.ics"
                               << "Flight to Lisbon"
                               << "Once 2026-07-10 07:00:00";
    QTest::newRow("other zone, once") << "zones.ics"
                                      << "Call with New York"
                                      << "Once 2026-11-05 17:00:00";
    // A single event can be turned into local time once and for all, a repeating one cannot: New
    // York and Berlin change their clocks on different days, so one fixed local time would be an
    // hour off for some weeks of the year. The event is left out instead of being shifted.
    QTest::newRow("other zone, repeating, other summer time") << "zones.ics"
                                                              << "Weekly call with New York"
                                                              << "left out: whose clock changes";
    QTest::newRow("UTC, repeating") << "zones.ics"
                                    << "Daily in UTC"
                                    << "left out: whose clock changes";
    // Paris and Berlin have the same offset all year round, so one local time is right for each
    // occurrence and the event can be taken.
    QTest::newRow("zone, repeating, same clock") << "zones.ics"
                                                 << "Paris keeps our clock"
                                                 << "Daily 2026-06-01 08:00:00 until 2026-06-05";
    // A fixed offset is no easier than summer time elsewhere, since here it is Berlin's clock that
    // moves against the other one.
    QTest::newRow("zone without summer time, repeating") << "zones.ics"
                                                         << "India has no summer time"
                                                         << "left out: whose clock changes";
    QTest::newRow("floating start, UTC until") << "zones.ics"
                                               << "Floating start, UTC end"
                                               << "Daily 2026-06-01 09:00:00 until 2026-06-04";
    // describe() names the plain kind first and then the rule. No plain kind means "first
    // Tuesday", and Weekly is the one that covers each of them. The cancelled date, 6 October, is
    // the first Tuesday of its month, so it takes out an occurrence the rule would give.
    QTest::newRow("cancelled occurrence becomes an exception")
        << "zones.ics"
        << "Monthly review"
        << "Weekly 2026-09-01 14:00:00 rule FREQ=MONTHLY;BYDAY=1TU except 2026-10-06 14:00:00";
    // A cancelled occurrence can be written as an exception, a moved one cannot. Neither the
    // series nor the moved date may come in under this name.
    QTest::newRow("moved occurrence") << "zones.ics"
                                      << "Lunch"
                                      << "left out: RECURRENCE-ID";

    // Outlook: Windows zone names, a zone of the calendar's own, an old Mozilla name.
    QTest::newRow("windows zone name") << "outlook.ics"
                                       << "Quarterly planning"
                                       << "Once 2026-06-23 09:45:00";
    QTest::newRow("calendar's own VTIMEZONE") << "outlook.ics"
                                              << "In a zone of its own"
                                              << "Once 2026-06-24 11:00:00";
    QTest::newRow("mozilla zone name") << "outlook.ics"
                                       << "Old Mozilla zone name"
                                       << "Once 2026-06-25 08:00:00";
    QTest::newRow("unknown zone") << "outlook.ics"
                                  << "Unknown zone"
                                  << "left out: time zone \"Mars/Olympus_Mons\" is not known";

    // An alarm program's events carry their text in the alarm only; tasks fall due at DUE.
    QTest::newRow("text from the alarm") << "alarmprograms.ics"
                                         << "Take the tablets"
                                         << "Daily 2026-06-02 07:30:00 rule FREQ=DAILY;INTERVAL=2";
    // With no other text in the event, the alarm's text is both the would-be description and the
    // label in the report. It is not cut to fit.
    QTest::newRow("alarm text too long")
        << "alarmprograms.ics"
        << "Call mum about the weekend. She wanted to know whether "
           "we come on Saturday or on Sunday."
        << "left out: 88 characters";
    // The later of the two alarms becomes the reminder's time, 16:00. The other one is 1380
    // minutes, or 23 hours, ahead of it and becomes a warning.
    QTest::newRow("task with alarms before its due time") << "alarmprograms.ics"
                                                          << "Hand in the report"
                                                          << "Once 2026-06-12 16:00:00 warn 1380";
    QTest::newRow("task done") << "alarmprograms.ics"
                               << "Already done"
                               << "left out: done";
    QTest::newRow("task without due time") << "alarmprograms.ics"
                                           << "Someday"
                                           << "left out: no due time";

    // A rule is kept whole or the event is left out: a rule with one part dropped would fall due
    // on other days than the calendar said.
    QTest::newRow("BYSETPOS") << "problems.ics"
                              << "Last workday of the month"
                              << "left out: BYSETPOS is not kept";
    QTest::newRow("RDATE") << "problems.ics"
                           << "Dates of its own"
                           << "left out: RDATE";
    QTest::newRow("hourly") << "problems.ics"
                            << "Drink water"
                            << "left out: repeats hourly";
    // The reason gives the length found, 82 characters; a description of 64 passes in roundTrip().
    QTest::newRow("summary too long")
        << "problems.ics"
        << "This summary is far too long to be the description of a reminder in Kestrin's list"
        << "left out: 82 characters";
    QTest::newRow("outside the code page") << "problems.ics"
                                           << "Build a ☃"
                                           << "left out: \"☃\", which the reminder file's";
    QTest::newRow("cancelled") << "problems.ics"
                               << "Called off"
                               << "left out: cancelled";
    // importFixture() puts "Dentist" into the list before each import. The event's "dentist"
    // counts as the same name, so names are compared without regard to case.
    QTest::newRow("taken by the list") << "problems.ics"
                                       << "dentist"
                                       << "left out: already in the list";
    QTest::newRow("first of two") << "problems.ics"
                                  << "Twice"
                                  << "Once 2026-06-01 09:00:00";
    // Names are checked against the events already taken from the same file as well as against the
    // list, and the first one wins.
    QTest::newRow("second of two") << "problems.ics"
                                   << "TWICE"
                                   << "left out: already in the list";
    // The last alarm gives the time, whatever order the file has them in; the others warn.
    QTest::newRow("alarm after the start") << "problems.ics"
                                           << "Alarm after the time"
                                           << "Once 2026-06-01 09:10:00 warn 10";
    // The alarms are at 09:30 and 09:50. The later gives the time and the other becomes a warning
    // 20 minutes before it.
    QTest::newRow("nearer alarm last") << "problems.ics"
                                       << "Nearer alarm last"
                                       << "Once 2026-06-01 09:50:00 warn 20";
    // An alarm at an absolute time belongs to one occurrence, so it cannot become a warning that
    // repeats with the event.
    QTest::newRow("fixed alarm in a repeating event") << "problems.ics"
                                                      << "Fixed alarm, repeating"
                                                      << "left out: at a fixed time";
    QTest::newRow("no start") << "problems.ics"
                              << "No start"
                              << "left out: no start";
}

// For an event to be left out, two things are checked: no reminder has that name, and the report
// gives the expected reason. For one that is taken, describe() puts its fields into one line, so a
// failure shows at once which of them is wrong.
void TestExchange::importFixture()
{
    QFETCH(QString, file);
    QFETCH(QString, item);
    QFETCH(QString, expected);
    // This one reminder is in the list for each row, though just the "taken by the list" row needs
    // it; a new fixture event called "Dentist" in any case would be refused because of it.
    TAlarmList list;
    addAlarm(list, std::make_unique<TAlarmInfo>(
                       reminder(QStringLiteral("Dentist"), FreqOnce, {2026, 6, 1}, {9, 0})));
    const Imported got = importFile(file, list);
    // error is about the file as a whole. Events left out one by one do not set it, so it is empty
    // even for the fixture full of problems.
    QVERIFY2(got.result.error.isEmpty(), qPrintable(got.result.error));
    if (expected.startsWith(QLatin1String("left out: "))) {
        QVERIFY2(!got.byDescription.contains(item), qPrintable(item));
        // value() would give an empty text for a label that is not there, so this check tells a
        // missing report from a wrong reason.
        QVERIFY2(got.problems.contains(item),
                 qPrintable(item + QLatin1String(" not reported: ") +
                            got.result.lines().join(QLatin1Char('\n'))));
        // "left out: " is 10 characters long, so mid(10) is the reason alone.
        QVERIFY2(got.problems.value(item).contains(expected.mid(10)),
                 qPrintable(got.problems.value(item)));
        return;
    }
    const TAlarmInfo *a = got.byDescription.value(item);
    // If the event was refused against expectation, the message shows the reason reported for it.
    QVERIFY2(a, qPrintable(item + QLatin1String(": ") + got.problems.value(item)));
    QCOMPARE(describe(*a), expected);
}

// Looks at what describe() does not show: the UID, the stamp, the popup text and the kept lines.
// These are lines of the event that the import makes no field of; the schedule holds them so that
// a later export can write them again.
void TestExchange::importKeepsWhatItDoesNotUse()
{
    const Imported google = importFile(QStringLiteral("zones.ics"));
    const TAlarmInfo *standup = google.byDescription.value(QStringLiteral("Standup"));
    QVERIFY(standup);
    QCOMPARE(standup->schedule->uid(), QStringLiteral("standup-1234@google.com"));
    // The stamp is the event's own and not the "now" of the import, which is 12:00 on the same
    // day.
    QCOMPARE(standup->schedule->stamp(), QDateTime(QDate(2026, 5, 20), QTime(8, 15), Qt::UTC));
    // The block is compared in full, so it also shows what is absent: the summary, the start, the
    // rule and the exceptions became fields and are not kept a second time. The lines still have
    // their escapes and end in CRLF, ready to go into an event again.
    QCOMPARE(standup->schedule->kept(),
             QByteArray("CREATED:20260510T120000Z\r\nLAST-MODIFIED:20260519T100000Z\r\n"
                        "LOCATION:Room 4\\, second floor\r\nSEQUENCE:2\r\nSTATUS:CONFIRMED\r\n"
                        "TRANSP:OPAQUE\r\n"));
    QVERIFY(standup->Enabled);
    // Without a DESCRIPTION the popup says the summary: a reminder's popup has a text.
    QCOMPARE(standup->PopupText, standup->Description.text());
    // The e-mail alarm is kept whole, not presented.
    const TAlarmInfo *flight = google.byDescription.value(QStringLiteral("Flight to Lisbon"));
    QVERIFY(flight->schedule->kept().startsWith("BEGIN:VALARM\r\nACTION:EMAIL\r\n"));
    // Warnings are times at which the reminder itself appears, so an alarm that sends mail does
    // not count as one.
    QVERIFY(flight->schedule->warnings().isEmpty());

    const Imported outlook = importFile(QStringLiteral("outlook.ics"));
    const TAlarmInfo *planning = outlook.byDescription.value(QStringLiteral("Quarterly planning"));
    QVERIFY(planning->PopupText.startsWith(
        QStringLiteral("Quarterly planning. Please bring the figures for the second quarter, ")));
    // The end of the text is checked as well as its beginning, which shows that it was not cut and
    // that its line breaks came through.
    QVERIFY(planning->PopupText.endsWith(QStringLiteral("\n\nAgenda:\n1. Figures\n2. Budget")));
    QVERIFY(planning->schedule->kept().contains("X-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\n"));

    const Imported alarms = importFile(QStringLiteral("alarmprograms.ics"));
    const TAlarmInfo *tablets = alarms.byDescription.value(QStringLiteral("Take the tablets"));
    QCOMPARE(tablets->PopupText, QStringLiteral("Take the tablets"));
    QCOMPARE(tablets->SoundFile, QStringLiteral("/usr/share/sounds/freedesktop/stereo/bell.oga"));
    // The semicolon has no backslash: a kept line is raw, not a text value, and must not be
    // escaped or unescaped on its way.
    QVERIFY(tablets->schedule->kept().contains("X-KDE-KALARM-FLAGS:LATECANCEL;5\r\n"));
    // A task's own properties would make an invalid event of it; they are not kept.
    const TAlarmInfo *report = alarms.byDescription.value(QStringLiteral("Hand in the report"));
    QVERIFY(!report->schedule->kept().contains("DUE"));
}

// Checks the numbers and sentences of the report, both settings for files to open, and a text that
// is no calendar. leftOut() is true when single events were refused and also when the whole text
// was; error tells the two cases apart.
void TestExchange::importReport()
{
    const Imported problems = importFile(QStringLiteral("problems.ics"));
    // The 13 items of this fixture in importFixture_data(), "No year" and "Opens a program" make
    // 15. Events taken and events left out both count, so an event added to the fixture changes
    // this number.
    QCOMPARE(problems.result.seen, 15);
    QVERIFY(problems.result.leftOut());
    // A start whose year is no four digits is no start (it was once taken for the year -1).
    QVERIFY(!problems.byDescription.value(QStringLiteral("No year")));
    // A file or program to open is not taken from a calendar unless the caller allows it...
    const TAlarmInfo *opens = problems.byDescription.value(QStringLiteral("Opens a program"));
    QVERIFY(opens);
    QVERIFY(opens->ExecFile.isEmpty());
    // An event that came in gets a line too when a part of it was dropped, so a line in the report
    // need not mean that the reminder is missing.
    QVERIFY(problems.result.lines().contains(
        QStringLiteral("Opens a program: imported, but the file or program it would open "
                       "(/usr/bin/xmessage) was left out")));
    // ... and then it is.
    const Imported allowed =
        importFile(QStringLiteral("problems.ics"), TAlarmList(), /*keepFilesToOpen=*/true);
    QCOMPARE(allowed.byDescription.value(QStringLiteral("Opens a program"))->ExecFile,
             QStringLiteral("/usr/bin/xmessage"));
    QVERIFY(problems.result.lines().contains(
        QStringLiteral("Drink water: not imported, a rule that repeats hourly is not kept (a "
                       "reminder repeats daily at the most, at several times a day)")));

    // Such a text gives no reminders and an error, and leftOut() is true as well, so a caller that
    // asks just for leftOut() still learns that something did not come in.
    ImportResult garbage = importCalendar("not a calendar\r\n", TAlarmList(), LocalZone(), {});
    QVERIFY(garbage.error.contains(QLatin1String("no iCalendar file")));
    QVERIFY(garbage.reminders.empty());
    QVERIFY(garbage.leftOut());
}

// Compares one exported event octet for octet, so the order of its lines is fixed by this test
// too. The Gym reminder has a rule, warnings, an exception, a popup text and a sound, each of
// which must show in the text.
void TestExchange::exportShape()
{
    TAlarmList list;
    auto a = std::make_unique<TAlarmInfo>(
        reminder(QStringLiteral("Gym"), FreqWeekly, {2026, 6, 1}, {18, 30}));
    Schedule::Parts parts;
    parts.uid = QStringLiteral("gym@kestrin");
    parts.rule = RecurrenceRule::parse(u"FREQ=WEEKLY;BYDAY=MO,TH", nullptr)->rule;
    // Given as 60 and 15, written as 15 and 60: in the file the nearer warning comes first, after
    // the alarm at the start itself, so the order here does not decide the order there.
    parts.warnings = {60, 15};
    // 4 June is a Thursday, a day the rule gives. An exception names the date and the time of the
    // occurrence it takes out.
    parts.exceptions = {WallTime(QDate(2026, 6, 4), QTime(18, 30))};
    parts.stamp = QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC);
    // Daily is the plain kind that covers both Monday and Thursday. The RRULE expected below is
    // that of the schedule, so with a rule of its own the reminder is not exported by its
    // Frequency.
    a->Frequency = FreqDaily;
    a->PopupText = QStringLiteral("Shoes, towel");
    a->SoundFile = QStringLiteral("/home/me/gong.wav");
    a->schedule = Schedule::make(parts);
    // The list owns the reminder from here on; a is empty and must not be used again.
    addAlarm(list, std::move(a));
    addAlarm(list, std::make_unique<TAlarmInfo>(
                       reminder(QStringLiteral("Call"), FreqOnce, {2026, 6, 2}, {9, 0})));
    // The time given here is different in each run. It does not reach the Gym event, whose
    // schedule has a stamp, so that one can be compared in full; the Call event is checked just
    // for what it must and must not contain.
    const QByteArray text = exportCalendar(list, QDateTime::currentDateTimeUtc());
    // Start and exception are written without a zone, as wall-clock times, while DTSTAMP is in
    // UTC. The popup text appears four times, once in the event and once in each of its three
    // alarms, with the comma escaped each time.
    const QByteArray gym = "BEGIN:VEVENT\r\n"
                           "UID:gym@kestrin\r\n"
                           "DTSTAMP:20260501T100000Z\r\n"
                           "SUMMARY:Gym\r\n"
                           "DTSTART:20260601T183000\r\n"
                           "RRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\n"
                           "EXDATE:20260604T183000\r\n"
                           "DESCRIPTION:Shoes\\, towel\r\n"
                           "X-KESTRIN-SOUND:/home/me/gong.wav\r\n"
                           "X-KESTRIN-LOOP-SOUND:FALSE\r\n"
                           "X-KESTRIN-DELETE-AFTER-LAST:FALSE\r\n"
                           "X-KESTRIN-ENABLED:TRUE\r\n"
                           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:PT0S\r\n"
                           "DESCRIPTION:Shoes\\, towel\r\nEND:VALARM\r\n"
                           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\n"
                           "DESCRIPTION:Shoes\\, towel\r\nEND:VALARM\r\n"
                           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT60M\r\n"
                           "DESCRIPTION:Shoes\\, towel\r\nEND:VALARM\r\n"
                           "END:VEVENT\r\n";
    QVERIFY2(text.contains(gym), text.constData());
    QVERIFY(text.startsWith("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:"));
    QVERIFY(text.endsWith("END:VCALENDAR\r\n"));
    // A reminder without a schedule gets a UID of its own; a Once reminder has no RRULE.
    const qsizetype call = text.indexOf("SUMMARY:Call");
    QVERIFY(call > 0);
    // Goes back from the summary to the start of its own event. Together with the cut at
    // END:VEVENT below, this keeps the RRULE of the other event out of the check.
    const QByteArray callEvent = text.mid(text.lastIndexOf("BEGIN:VEVENT", call));
    QVERIFY(callEvent.contains("UID:"));
    QVERIFY(!callEvent.left(callEvent.indexOf("END:VEVENT")).contains("RRULE"));
}

// Writes one reminder as a calendar with a single event and reads it back. differingFields() names
// the fields in which two reminders differ, and an empty list means none, so the test can say
// exactly what a trip changes.
void TestExchange::oneEventBothWays()
{
    TAlarmInfo a = reminder(QStringLiteral("Bins"), FreqWeekly, {2026, 6, 3}, {7, 0});
    a.PopupText = QStringLiteral("Yellow bin");
    // Both writes below use this same time, so it cannot be the cause of a difference between
    // them.
    const QDateTime now(QDate(2026, 6, 1), QTime(8, 0), Qt::UTC);
    const QByteArray resource = reminderToCalendar(a, now);
    EventReadOptions options;
    options.keepFilesToOpen = true;
    const EventRead back = reminderFromCalendar(resource, LocalZone(), options);
    QVERIFY2(back.alarm, qPrintable(back.problem));
    // Only the schedule, made fresh for the resource, differs from a reminder that had none.
    QCOMPARE(differingFields(a, *back.alarm), QStringList{QStringLiteral("UID")});
    // With the schedule taken over, a has the UID made for the first resource, and the second
    // write carries that one instead of a new one.
    a.schedule = back.alarm->schedule;
    QVERIFY(differingFields(a, *back.alarm).isEmpty());
    // The same resource read again gives the same fields, UID included.
    const EventRead again = reminderFromCalendar(reminderToCalendar(a, now), LocalZone(), options);
    // A difference in Kept is let through here; each other field, the UID included, must be the
    // same after the second trip.
    QVERIFY(differingFields(*back.alarm, *again.alarm).isEmpty() ||
            differingFields(*back.alarm, *again.alarm) == QStringList{QStringLiteral("Kept")});
    QCOMPARE(again.alarm->schedule->uid(), back.alarm->schedule->uid());

    TAlarmInfo changed = *back.alarm;
    changed.Enabled = false;
    changed.PopupText = QStringLiteral("Blue bin");
    // Enabled was changed first but is named second: the order of the names is that of
    // differingFields(), not that of the changes.
    QCOMPARE(differingFields(*back.alarm, changed),
             (QStringList{QStringLiteral("PopupText"), QStringLiteral("Enabled")}));

    // One resource stands for one reminder. With two events in it nothing is returned, not even
    // the first, and the problem gives their number.
    const EventRead two = reminderFromCalendar(
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:a\r\nDTSTART:20260601T090000\r\nEND:VEVENT"
        "\r\nBEGIN:VEVENT\r\nSUMMARY:b\r\nDTSTART:20260601T090000\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n",
        LocalZone(), options);
    QVERIFY(!two.alarm);
    QVERIFY(two.problem.contains(QLatin1String("2 events")));
}

// Export, then import into an empty list: the same data file byte for byte, and the same side
// file, for every kind of reminder the list can hold.
void TestExchange::roundTrip()
{
    test::TempHome home;
    // Both side files are saved under this clock and both exports get its time in UTC. Stamps from
    // different moments would spoil the comparison of the files.
    test::FakeClock clock(QDateTime(QDate(2026, 5, 20), QTime(12, 0, 7)));
    const QDateTime nowUtc = clock.now().toUTC();
    TAlarmList list;
    // Takes its argument by value and puts a copy on the heap, so the one variable a can be filled
    // anew for the next reminder.
    const auto add = [&](TAlarmInfo a) {
        addAlarm(list, std::make_unique<TAlarmInfo>(a));
    };

    // Description, popup text and sound path hold commas, semicolons or backslashes, which
    // iCalendar text must escape, and the time has seconds that must not be lost.
    TAlarmInfo a = reminder(QStringLiteral("Daily; with, marks \\ in it"), FreqDaily, {2001, 3, 15},
                            {10, 30, 15});
    a.PopupText = QStringLiteral("Bring the card, and the letter; \\ all of it");
    a.SoundFile = QStringLiteral("/home/me/sounds/a,b;c.wav");
    a.ExecFile = QStringLiteral("/usr/bin/xmessage");
    a.LoopSound = true;
    add(a);
    a = reminder(QStringLiteral("Once, marked forever"), FreqOnce, {2026, 7, 1}, {8, 0});
    // An end date means nothing for a single day, but the data file holds the field, so it has to
    // make the trip for the bytes to match.
    a.UntilDate = dateToValue(QDate(2030, 1, 1));
    // CRLF here and LF alone in a later reminder: the text layer reads both back as LF, as
    // contentLines() shows, yet the data file must come out the same for both.
    a.PopupText = QStringLiteral("Line one\r\nLine two\r\n");
    a.DeleteAfterLast = true;
    add(a);
    a = reminder(QStringLiteral("Weekly with an end"), FreqWeekly, {2026, 6, 1}, {7, 45});
    a.Forever = false;
    a.UntilDate = dateToValue(QDate(2026, 8, 14));
    a.Enabled = false;
    a.PopupText = QStringLiteral("Lines\nwith LF\nonly");
    add(a);
    a = reminder(QStringLiteral("Monthly on the 31st"), FreqMonthly, {2026, 1, 31}, {12, 0});
    // The end is before the start, without effect while Forever is set, and still has to be
    // carried along.
    a.UntilDate = dateToValue(QDate(2025, 12, 1));
    // Long enough to be folded, with letters that take more than one octet and a blank at the end
    // that would be missed if the text were trimmed.
    a.PopupText = QString(200, QLatin1Char('x')) + QStringLiteral(" Grüße an Åsa, ½ € ");
    add(a);
    a = reminder(QStringLiteral("Annually on 29 February"), FreqAnnually, {2024, 2, 29}, {0, 0});
    add(a);
    // 9 is none of the five plain kinds. The value has to come back as it is and not as the
    // nearest known one.
    a = reminder(QStringLiteral("A frequency only damage gives"), 9, {2026, 1, 1}, {9, 0});
    a.UntilDate = dateToValue(QDate(2026, 2, 2));
    add(a);
    a = reminder(QStringLiteral("Daily ending before it starts"), FreqDaily, {2026, 6, 10}, {9, 0});
    a.Forever = false;
    // Forever is off and the end is nine days before the start. The trip must not put this right.
    a.UntilDate = dateToValue(QDate(2026, 6, 1));
    add(a);
    // 64 characters have to pass, and the time is the last second of the day.
    a = reminder(QString(64, QLatin1Char('L')), FreqOnce, {2026, 6, 1}, {23, 59, 59});
    add(a);

    // Reminders with rules, warnings, exceptions and kept lines of an imported event.
    const auto withRule = [&](const QString &d, const char *rule, QDate start, QTime at,
                              QList<int> warnings, QList<WallTime> exceptions, QByteArray kept) {
        TAlarmInfo r = reminder(d, FreqOnce, start, at);
        const RecurrenceRule rr = RecurrenceRule::parse(QString::fromLatin1(rule), nullptr)->rule;
        // The plain fields and the rule are worked out together. fieldsForRule() gives the plain
        // kind that covers the rule and hands back a rule just where that kind does not say it
        // all; the UntilDate passed in comes back unchanged if the rule has no end.
        const RuleFields f = fieldsForRule(rr, WallTime(start, at), r.UntilDate);
        r.Frequency = f.frequency;
        r.Forever = f.endless;
        r.UntilDate = f.untilDate;
        Schedule::Parts parts;
        parts.uid = d + QStringLiteral("@uid");
        // Taken from f and not from rr: for "FREQ=WEEKLY" it is empty, because the plain kind
        // already says the same, and that schedule then has an exception but no rule.
        parts.rule = f.rule;
        parts.warnings = warnings;
        parts.exceptions = exceptions;
        parts.kept = kept;
        parts.stamp = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        r.schedule = Schedule::make(parts);
        add(r);
    };
    withRule(QStringLiteral("Weekdays"), "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;UNTIL=20270331T235959",
             {2026, 6, 1}, {9, 0}, {15, 60}, {WallTime({2026, 6, 3}, {9, 0})}, {});
    // Three times a day make nine occurrences on the first three days, so the tenth and last is at
    // 09:00 on the fourth.
    withRule(QStringLiteral("Three times a day"), "FREQ=DAILY;BYHOUR=9,13,17;COUNT=10",
             {2026, 6, 1}, {9, 0}, {5}, {}, {});
    // 1440 minutes put the warning a whole day ahead, and the kept lines contain an escaped comma
    // that must stay escaped.
    withRule(QStringLiteral("Last Friday"), "FREQ=MONTHLY;BYDAY=-1FR", {2026, 6, 26}, {16, 0},
             {1440}, {}, "LOCATION:Office\r\nCATEGORIES:Work\\,Team\r\n");
    // The kept lines are an alarm themselves. Read back as a warning, it would change the
    // reminder.
    withRule(QStringLiteral("Plain weekly, with an exception"), "FREQ=WEEKLY", {2026, 6, 2},
             {10, 0}, {}, {WallTime({2026, 6, 9}, {10, 0})},
             "BEGIN:VALARM\r\nACTION:EMAIL\r\nTRIGGER:-P1D\r\nDESCRIPTION:x\r\nEND:VALARM\r\n");
    withRule(QStringLiteral("Every other year"), "FREQ=YEARLY;INTERVAL=2;COUNT=3", {2026, 3, 1},
             {6, 0}, {}, {}, {});

    // Saved through the store with its side file, and loaded back as the program has them.
    const DataFileFormat format;
    // Saves the list into dir and replaces it with what is read back, so the export starts from
    // the stored form and not from the values set above. A check that fails in here returns from
    // the lambda alone: the test is marked as failed but goes on.
    const auto saveLoad = [&](const QString &dir, TAlarmList &l) {
        ReminderStore store(dir, format);
        CalendarSideFile side;
        // Clock and companion are set before the first save, so that the side file is written
        // along with the data file.
        side.setClock(&clock);
        store.setCompanion(&side);
        QVERIFY(store.SaveAlarms(l).ok);
        QVERIFY(side.lastSave().ok);
        TAlarmList back;
        QCOMPARE(store.LoadAlarms(back).status, LoadStatus::Loaded);
        QCOMPARE(side.lastLoad().status, CalendarSideFile::Status::Loaded);
        QCOMPARE(side.lastLoad().fresh, 0);
        // back owns its reminders and goes away with the lambda, so the caller's list is filled
        // with copies.
        l.Empty();
        for (int i = 0; i < back.Count(); ++i)
            addAlarm(l, std::make_unique<TAlarmInfo>(*back.at(i)));
    };
    // Two directories, so that the files from before and after the trip both exist at the end.
    QTemporaryDir first, second;
    saveLoad(first.path(), list);
    const QByteArray exported = exportCalendar(list, nowUtc);

    EventReadOptions options;
    options.keepFilesToOpen = true;
    // The import checks characters against the code page the store writes, so it accepts what the
    // data file can hold.
    options.codePage = format.codePage;
    // Importing into an empty list: against the exported list itself, each name would already be
    // taken.
    ImportResult imported = importCalendar(exported, TAlarmList(), LocalZone(), options);
    QVERIFY2(!imported.leftOut(), qPrintable(imported.lines().join(QLatin1Char('\n'))));
    QCOMPARE(imported.reminders.size(), size_t(list.Count()));
    TAlarmList again;
    for (auto &r : imported.reminders)
        addAlarm(again, std::move(r));
    saveLoad(second.path(), again);

    // A file that cannot be opened gives "(missing)", which in a failure message can be told from
    // an empty file.
    const auto bytes = [](const QString &dir, const char *name) {
        QFile f(QDir(dir).filePath(QLatin1String(name)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
    };
    QCOMPARE(bytes(second.path(), "kestrin.dat"), bytes(first.path(), "kestrin.dat"));
    QCOMPARE(bytes(second.path(), "kestrin.ics"), bytes(first.path(), "kestrin.ics"));
    // Exporting the result gives the same text again, so order, UIDs and stamps have settled and a
    // further trip would start from the same place.
    QCOMPARE(exportCalendar(again, nowUtc), exported);
    // Compared by index, so the order of the list has to survive too.
    for (int i = 0; i < list.Count(); ++i)
        QCOMPARE(describe(*again.at(i)), describe(*list.at(i)));
}

// Makes a main() without a window system. The moc file is included here because the class with
// Q_OBJECT is in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExchange)
#include "tst_exchange.moc"
