// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandrun.h"
#include "reminders.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace kestrin;

namespace {

// One fixed format for writing and reading. The year is set to 2027, the year of the dates used
// here, so results do not hang on the day the tests run.
DataFileFormat format()
{
    DataFileFormat f;
    f.regional = RegionalSettings::defaults();
    f.codePage = CodePage::Cp1252;
    f.currentYear = 2027;
    return f;
}

// The bytes of a sound file with two reminders. It serves both as the starting file and as what
// the file must still hold after a refused change, so repeated calls must give equal bytes.
QByteArray twoReminders()
{
    TAlarmList list;
    for (const char *d : {"Dentist", "Tea"})
        addAlarm(list, test::newReminder(
                           {.description = d, .at = QTime(9, 0), .start = QDate(2027, 1, 4)}));
    return SerializeAlarms(list, format());
}

} // namespace

// The data file of a command run without a running Kestrin.
class TestCommandRun : public QObject
{
    Q_OBJECT

    test::TempHome m_home;
    // The trailing slash belongs to the value: file() and the side file's path are formed by plain
    // appending.
    QString dir() const { return m_home.path() + QStringLiteral("/data/"); }
    QString file() const { return dir() + QStringLiteral("kestrin.dat"); }

private slots:
    void init()
    {
        // m_home lasts for all the tests in the class, so the data directory is emptied and made
        // anew before each one.
        QDir(dir()).removeRecursively();
        QVERIFY(QDir().mkpath(dir()));
    }

    // Missing or empty: an empty list, and the command's save makes the file.
    void aMissingOrEmptyFileIsAnEmptyList_data()
    {
        QTest::addColumn<bool>("empty");
        QTest::newRow("missing") << false;
        QTest::newRow("empty") << true;
    }
    void aMissingOrEmptyFileIsAnEmptyList()
    {
        QFETCH(bool, empty);
        if (empty)
            test::writeAll(file(), {});
        DataFileTarget target(dir(), format());
        // load() answers with the problem as text, and an empty text means that it succeeded.
        QCOMPARE(target.load(), QString());
        QCOMPARE(target.reminders().Count(), 0);
        const CommandRequest add{CommandKind::Add, {}, {.description = "Tea", .time = QTime(9, 0)}};
        QVERIFY(runCommand(add, target, QDateTime(QDate(2027, 1, 4), QTime(9, 0)), CodePage::Cp1252)
                    .ok());
        TAlarmList back;
        // Read through a separate store, so the reminder is known to have reached the disk and not
        // just the target's memory.
        QCOMPARE(ReminderStore(dir(), format()).LoadAlarms(back).status, LoadStatus::Loaded);
        QCOMPARE(back.Count(), 1);
    }

    // A file that does not read whole is not changed: what was there is kept, and the command
    // is refused with the file's name.
    void aDamagedFileIsNotChanged()
    {
        const QByteArray whole = twoReminders();
        // Dropping the last 20 bytes leaves a file that begins well but stops before its data is
        // complete.
        const QByteArray cut = whole.left(whole.size() - 20);
        test::writeAll(file(), cut);
        DataFileTarget target(dir(), format());
        const QString problem = target.load();
        // Only the start and the end of the message are pinned; the reason for the failure stands
        // between them and may vary.
        QVERIFY2(problem.startsWith(QStringLiteral("The reminder file %1 cannot be read whole: ")
                                        .arg(QDir::toNativeSeparators(file()))),
                 qPrintable(problem));
        QVERIFY(problem.endsWith(
            QStringLiteral("Start Kestrin to see what it holds, then try again.")));
        QCOMPARE(target.reminders().Count(), 0);
        // Byte for byte what was written: neither loading nor refusing may repair or shorten the
        // file.
        QCOMPARE(test::readAll(file()), cut);
    }

    void aReadOnlyFileRefusesTheChange()
    {
        test::writeAll(file(), twoReminders());
        QVERIFY(QFile::setPermissions(file(), QFile::ReadOwner));
        DataFileTarget target(dir(), format());
        QCOMPARE(target.load(), QString());
        const CommandReply reply =
            runCommand({CommandKind::Remove, "tea", {}}, target,
                       QDateTime(QDate(2027, 1, 4), QTime(9, 0)), CodePage::Cp1252);
        // Made writable again before the checks, since a failing check leaves the function at once
        // and the next init() has to clear this directory.
        QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner);
        QCOMPARE(reply.status, CommandStatus::Failed);
        QVERIFY2(reply.message.endsWith(
                     QStringLiteral("the file is read-only. The change is not kept.")),
                 qPrintable(reply.message));
        QCOMPARE(target.reminders().Count(), 2); // taken back
        // The refusal must hold in both places: the list in memory is back to two reminders, and
        // the file is unchanged.
        QCOMPARE(test::readAll(file()), twoReminders());
    }

    // Rules and warnings go with the data file: an import without a running Kestrin keeps them
    // in the calendar file beside it, and the next command run reads them back.
    void rulesStayBesideTheDataFile()
    {
        CommandRequest import;
        import.kind = CommandKind::Import;
        import.calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\n"
                          "UID:walk@t\r\nDTSTAMP:20270101T000000Z\r\nDTSTART:20270104T090000\r\n"
                          "SUMMARY:Walk\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\nEND:VEVENT\r\n"
                          "END:VCALENDAR\r\n";
        {
            // The inner block ends this target's life before the next is made, so whatever the
            // second one knows it has read from disk.
            DataFileTarget target(dir(), format());
            QCOMPARE(target.load(), QString());
            const CommandReply reply = runCommand(
                import, target, QDateTime(QDate(2027, 1, 4), QTime(8, 0)), CodePage::Cp1252);
            QVERIFY2(reply.ok() && reply.imported == 1, qPrintable(reply.message));
        }
        QVERIFY(QFile::exists(dir() + QLatin1String(CalendarSideFile::FileName)));
        DataFileTarget again(dir(), format());
        QCOMPARE(again.load(), QString());
        const CommandReply list =
            runCommand({CommandKind::List, QString(), {}}, again,
                       QDateTime(QDate(2027, 1, 4), QTime(8, 0)), CodePage::Cp1252);
        QCOMPARE(int(list.reminders.size()), 1);
        // The rule names three weekdays and must come back word for word, not reduced to a plain
        // weekly repeat.
        QCOMPARE(repeatRule(list.reminders[0]), QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE,FR"));
    }
};

QTEST_GUILESS_MAIN(TestCommandRun)
#include "tst_commandrun.moc"
