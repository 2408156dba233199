// SPDX-License-Identifier: GPL-3.0-or-later
// Reminders as CalDAV resources through the calendar model: Kestrin's own items read back as
// written; items of other programs marked foreign and written back field by field, keeping
// what a reminder lacks; what no reminder can hold refused with the reason; dismissals.
#include "calendar/schedule.h"
#include "store/alarminfo.h"
#include "store/datetimevalue.h"
#include "sync/modelcodec.h"
#include "sync/syncmerge.h"

#include <QTest>
#include <algorithm>

using namespace kestrin;
using namespace kestrin::sync;

namespace {

const QDateTime T0(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// As a phone's calendar writes an appointment: its own zone, an end, a place, an alarm half an
// hour before with a text of its own, and one by e-mail.
const QByteArray Phone = "BEGIN:VCALENDAR\r\n"
                         "VERSION:2.0\r\n"
                         "PRODID:-//Phone//Calendar 1.0//EN\r\n"
                         "BEGIN:VEVENT\r\n"
                         "UID:phone-42@example.org\r\n"
                         "DTSTAMP:20260301T100000Z\r\n"
                         "LAST-MODIFIED:20260301T100500Z\r\n"
                         "SEQUENCE:2\r\n"
                         "SUMMARY:Dentist\r\n"
                         "LOCATION:Main Street 4\r\n"
                         "DTSTART;TZID=Europe/Berlin:20260310T140000\r\n"
                         "DTEND;TZID=Europe/Berlin:20260310T150000\r\n"
                         "BEGIN:VALARM\r\n"
                         "ACTION:DISPLAY\r\n"
                         "DESCRIPTION:Reminder\r\n"
                         "TRIGGER:-PT30M\r\n"
                         "END:VALARM\r\n"
                         "BEGIN:VALARM\r\n"
                         "ACTION:EMAIL\r\n"
                         "SUMMARY:Dentist\r\n"
                         "DESCRIPTION:Dentist at two\r\n"
                         "ATTENDEE:mailto:anna@example.org\r\n"
                         "TRIGGER:-P1D\r\n"
                         "END:VALARM\r\n"
                         "END:VEVENT\r\n"
                         "END:VCALENDAR\r\n";

TAlarmInfo ruled()
{
    TAlarmInfo a;
    a.Description = QStringLiteral("Gym");
    a.AlarmTime = timeToValue(QTime(18, 30));
    a.StartDate = dateToValue(QDate(2026, 3, 2));
    a.Frequency = FreqDaily; // the nearest plain kind for three days a week
    a.Forever = true;
    a.UntilDate = a.StartDate;
    a.PopupText = QStringLiteral("Shoes, towel;\nwater, lock");
    a.SoundFile = QStringLiteral("/home/anna/sounds/bell.wav");
    a.ExecFile = QStringLiteral("/home/anna/plan.pdf");
    a.LoopSound = true;
    a.Enabled = true;
    Schedule::Parts parts;
    parts.uid = QStringLiteral("gym@kestrin");
    parts.rule = RecurrenceRule::parse(u"FREQ=WEEKLY;BYDAY=MO,WE,FR", nullptr)->rule;
    parts.exceptions = {WallTime(QDate(2026, 3, 4), QTime(18, 30))};
    parts.warnings = {10, 60};
    parts.stamp = T0;
    a.schedule = Schedule::make(parts);
    return a;
}

QByteArray lineOf(const QByteArray &text, const QByteArray &name)
{
    for (const QByteArray &l : text.split('\n'))
        if (l.startsWith(name + ':') || l.startsWith(name + ';'))
            return l.trimmed();
    return {};
}

} // namespace

class TestModelCodec : public QObject
{
    Q_OBJECT

private slots:
    void ownItemsReadBackAsWritten()
    {
        const ModelCodec codec;
        const TAlarmInfo gym = ruled();
        const LocalItem local = ModelCodec::localItemOf(gym);
        QCOMPARE(local.uid, QStringLiteral("gym@kestrin"));
        QCOMPARE(local.fields.value(QStringLiteral("Rule")),
                 QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE,FR"));
        QCOMPARE(local.fields.value(QStringLiteral("Warnings")), QStringLiteral("10,60"));
        const QByteArray text = codec.write(local.uid, local.fields, T0.addSecs(90), nullptr);
        const ReadItem r = codec.read(text);
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        QCOMPARE(r.uid, local.uid);
        QCOMPARE(r.fields, local.fields);
        QVERIFY(!r.foreign);
        QCOMPARE(r.modified, T0.addSecs(90));
        // The program takes the reminder back with its schedule.
        LocalChange change;
        change.text = text;
        const std::unique_ptr<TAlarmInfo> back = codec.reminderOf(change);
        QVERIFY(back);
        QCOMPARE(ModelCodec::fieldsOf(*back), local.fields);
        QCOMPARE(back->schedule->uid(), local.uid);
        // Written over its own server copy, it stays Kestrin's.
        Fields edited = local.fields;
        edited.insert(QStringLiteral("PopupText"), QStringLiteral("Shoes"));
        const QByteArray again = codec.write(local.uid, edited, T0.addSecs(120), &text);
        QCOMPARE(codec.read(again).fields, edited);
        QVERIFY(!codec.read(again).foreign);
        // Stored by a server that sorts each component's lines (Radicale): still Kestrin's.
        QByteArrayList lines = text.split('\n');
        const auto sortBetween = [&lines](const QByteArray &begin, const QByteArray &end) {
            for (qsizetype i = 0; i < lines.size(); ++i) {
                if (!lines[i].startsWith(begin))
                    continue;
                qsizetype j = i + 1;
                while (j < lines.size() && !lines[j].startsWith(end))
                    ++j;
                std::sort(lines.begin() + i + 1, lines.begin() + j);
                i = j;
            }
        };
        sortBetween("BEGIN:VALARM", "END:VALARM");
        const QByteArray sorted = lines.join('\n');
        QVERIFY(sorted != text);
        QVERIFY(!codec.read(sorted).foreign);
        // And by one that writes its durations in a form of its own (Xandikos: P0D for PT0S).
        QByteArray rewritten = text;
        rewritten.replace("TRIGGER:PT0S", "TRIGGER:P0D")
            .replace("TRIGGER:-PT10M", "TRIGGER:-PT600S");
        QVERIFY(rewritten != text);
        QVERIFY(!codec.read(rewritten).foreign);
    }

    void journalEntriesOfTheProgramsChanges()
    {
        const TAlarmInfo before = ruled();
        TAlarmInfo after = before;
        after.PopupText = QStringLiteral("Towel");
        after.Enabled = false;
        const JournalEntry e = ModelCodec::edited(before, after, T0);
        QCOMPARE(e.op, JournalEntry::Op::Edit);
        QCOMPARE(e.uid, QStringLiteral("gym@kestrin"));
        QCOMPARE(e.fields, (QStringList{QStringLiteral("PopupText"), QStringLiteral("Enabled")}));
        QCOMPARE(e.at, T0);
        QCOMPARE(ModelCodec::removed(before, T0).op, JournalEntry::Op::Remove);
    }

    void foreignItemsAreMarked()
    {
        const ModelCodec codec;
        const ReadItem r = codec.read(Phone);
        QVERIFY2(r.problem.isEmpty(), qPrintable(r.problem));
        QVERIFY(r.foreign);
        QCOMPARE(r.uid, QStringLiteral("phone-42@example.org"));
        QCOMPARE(r.fields.value(QStringLiteral("Description")), QStringLiteral("Dentist"));
        // The time is the displayed alarm's.
        QCOMPARE(r.fields.value(QStringLiteral("AlarmTime")), QStringLiteral("13:30:00"));
        QCOMPARE(r.modified, QDateTime(QDate(2026, 3, 1), QTime(10, 5), Qt::UTC));
    }

    void foreignItemsAreWrittenBackFieldByField()
    {
        const ModelCodec codec;
        const ReadItem r = codec.read(Phone);
        Fields f = r.fields;
        f.insert(QStringLiteral("PopupText"), QStringLiteral("Bring the card"));
        const QByteArray text = codec.write(r.uid, f, T0, &Phone);
        QCOMPARE(codec.read(text).fields, f);
        // Everything else as the phone wrote it.
        for (const QByteArray name : {"LOCATION", "DTSTART", "DTEND", "SUMMARY", "UID"})
            QCOMPARE(lineOf(text, name), lineOf(Phone, name));
        QVERIFY(text.contains("DESCRIPTION:Reminder\r\n"));
        QVERIFY(text.contains("ACTION:EMAIL"));
        QVERIFY(text.contains("ATTENDEE:mailto:anna@example.org"));
        QVERIFY(text.contains("DESCRIPTION:Bring the card"));
        QCOMPARE(lineOf(text, "SEQUENCE"), QByteArray("SEQUENCE:3"));
        QCOMPARE(lineOf(text, "LAST-MODIFIED"), QByteArray("LAST-MODIFIED:20260301T120000Z"));

        // A new time: the start in Kestrin's words, the end kept as a length, the displayed
        // alarm replaced and the e-mail one kept.
        Fields moved = r.fields;
        moved.insert(QStringLiteral("AlarmTime"), QStringLiteral("11:00:00"));
        const QByteArray later = codec.write(r.uid, moved, T0, &Phone);
        QCOMPARE(codec.read(later).fields, moved);
        QCOMPARE(lineOf(later, "DTSTART"), QByteArray("DTSTART:20260310T110000"));
        QCOMPARE(lineOf(later, "DURATION"), QByteArray("DURATION:PT3600S"));
        QVERIFY(lineOf(later, "DTEND").isEmpty());
        QVERIFY(later.contains("LOCATION:Main Street 4"));
        QVERIFY(later.contains("ACTION:EMAIL"));
        QVERIFY(!later.contains("DESCRIPTION:Reminder"));
    }

    void whatNoReminderHolds_data()
    {
        QTest::addColumn<QByteArray>("lines");
        QTest::newRow("last Monday of the month by BYSETPOS")
            << QByteArray("SUMMARY:Report\r\nDTSTART:20260330T090000\r\n"
                          "RRULE:FREQ=MONTHLY;BYDAY=MO;BYSETPOS=-1\r\n");
        QTest::newRow("hourly") << QByteArray("SUMMARY:Water\r\nDTSTART:20260330T090000\r\n"
                                              "RRULE:FREQ=HOURLY\r\n");
        QTest::newRow("a summary too long")
            << QByteArray("SUMMARY:" + QByteArray(70, 'x') + "\r\nDTSTART:20260330T090000\r\n");
        QTest::newRow("no start") << QByteArray("SUMMARY:Someday\r\n");
    }
    void whatNoReminderHolds()
    {
        QFETCH(QByteArray, lines);
        const QByteArray text =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//x//EN\r\nBEGIN:VEVENT\r\n"
            "UID:odd-1\r\nDTSTAMP:20260301T100000Z\r\n" +
            lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
        const ReadItem r = ModelCodec().read(text);
        QVERIFY(!r.problem.isEmpty());
        QCOMPARE(r.uid, QStringLiteral("odd-1"));
    }

    void dismissals()
    {
        const ModelCodec codec;
        const LocalItem gym = ModelCodec::localItemOf(ruled());
        const QByteArray text = codec.write(gym.uid, gym.fields, T0, nullptr);
        QVERIFY(!codec.read(text).acknowledged.isValid());
        const QDateTime closed = T0.addDays(1);
        const QByteArray acked = codec.acknowledge(text, closed);
        QCOMPARE(codec.read(acked).acknowledged, closed);
        QCOMPARE(codec.read(acked).fields, gym.fields); // a dismissal is no edit
        QVERIFY(!codec.read(acked).foreign);
        // An earlier one does not undo a later.
        QCOMPARE(codec.read(codec.acknowledge(acked, T0)).acknowledged, closed);
        // An edit keeps it.
        Fields edited = gym.fields;
        edited.insert(QStringLiteral("Enabled"), QStringLiteral("0"));
        QCOMPARE(codec.read(codec.write(gym.uid, edited, T0.addDays(2), &acked)).acknowledged,
                 closed);
        // On another program's item, every displayed alarm carries it; the e-mail one not.
        const QByteArray phone = codec.acknowledge(Phone, closed);
        QCOMPARE(phone.count("ACKNOWLEDGED:20260302T120000Z"), 1);
        QCOMPARE(codec.read(phone).acknowledged, closed);
    }
};

QTEST_GUILESS_MAIN(TestModelCodec)
#include "tst_modelcodec.moc"
