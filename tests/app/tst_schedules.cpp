// SPDX-License-Identifier: GPL-3.0-or-later
// The main window with the calendar file beside its data file: rules and warnings come from it
// at start and stay through another program's change of the data file, the minute tick follows
// them, and a damaged calendar file is said once and costs no reminder.
#include "app/alarmlistmodel.h"
#include "calendar/projection.h"
#include "calendar/schedule.h"
#include "calendar/sidefile.h"
#include "dialogs/importreport.h"
#include "mainwindowharness.h"
#include "modal.h"
#include "reminders.h"
#include "store/remindagainfile.h"

#include <QFile>
#include <QListWidget>
#include <QTest>

using namespace kestrin;

namespace {

// Monday 12 March 2001 at 10:31 on, Monday, Wednesday and Friday: the data file says Daily.
TAlarmInfo mondayWednesdayFriday(const QString &text = QStringLiteral("Walk"))
{
    const RecurrenceRule rule =
        RecurrenceRule::parse(QStringLiteral("FREQ=WEEKLY;BYDAY=MO,WE,FR"), nullptr)->rule;
    TAlarmInfo a = test::makeReminder({.description = QStringLiteral("Walk"),
                                       .at = QTime(10, 31),
                                       .start = QDate(2001, 3, 12),
                                       .frequency = FreqDaily,
                                       .popupText = text});
    const RuleFields fields =
        fieldsForRule(rule, WallTime(QDate(2001, 3, 12), QTime(10, 31)), a.UntilDate);
    a.Frequency = fields.frequency;
    a.Forever = fields.endless;
    a.schedule = Schedule::make({.uid = QStringLiteral("walk-uid"), .rule = fields.rule});
    return a;
}

} // namespace

class TestSchedules : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::MainWindowHarness> f;

    // Both files, as a run of the program leaves them.
    void writeWithSideFile(const std::vector<TAlarmInfo> &alarms)
    {
        QDir().mkpath(f->dataDirectory());
        ReminderStore store = f->store();
        CalendarSideFile side;
        store.setCompanion(&side);
        TAlarmList list;
        for (const TAlarmInfo &a : alarms)
            addAlarm(list, std::make_unique<TAlarmInfo>(a));
        QVERIFY(store.SaveAlarms(list).ok);
        QVERIFY(QFile::exists(side.filePath(f->dataDirectory())));
    }
    QStringList shownAt(TfrmMain &window, const QDateTime &minute)
    {
        f->presenter.shown.clear();
        window.AlarmTimerTimer(minute);
        return f->presenter.shown;
    }
    QStringList said() const
    {
        QStringList out;
        for (const auto &call : f->prompter.calls)
            out << call.kind + u':' + call.text;
        return out;
    }

private slots:
    void init()
    {
        QLocale::setDefault(test::pinnedLocale());
        f = std::make_unique<test::MainWindowHarness>(test::MainWindowHarness::NoSweep);
    }
    void cleanup() { f.reset(); }

    void tickFollowsTheRuleFromTheSideFile();
    void outsideChangeKeepsTheRule();
    void damagedSideFileIsSaidOnce();
    void putOffCopyTakesItsScheduleBack();
    void menuImportAsksOnceAndReports_data();
    void menuImportAsksOnceAndReports();
};

void TestSchedules::tickFollowsTheRuleFromTheSideFile()
{
    writeWithSideFile({mondayWednesdayFriday()});
    f->recordPresentations();
    TfrmMain &window = f->start();
    QVERIFY2(said().isEmpty(), qPrintable(said().join('\n')));
    const TAlarmInfo &walk = *window.state().alarms.at(0);
    QVERIFY(walk.schedule && walk.schedule->rule());
    QCOMPARE(walk.schedule->uid(), QStringLiteral("walk-uid"));
    // The list says the rule; the data file's Daily is for programs that know only that.
    QCOMPARE(window.model().index(0, ColFrequency).data().toString(),
             QStringLiteral("Every Monday, Wednesday and Friday at 10:31"));
    // Thursday 15 March: the data file's Daily would fall due, the rule does not.
    QCOMPARE(shownAt(window, QDateTime(QDate(2001, 3, 15), QTime(10, 31))), QStringList());
    QCOMPARE(shownAt(window, QDateTime(QDate(2001, 3, 16), QTime(10, 31))), QStringList{"Walk"});
    window.close();
}

void TestSchedules::outsideChangeKeepsTheRule()
{
    writeWithSideFile({mondayWednesdayFriday()});
    f->recordPresentations();
    TfrmMain &window = f->start();
    // Another program that knows only the data file changes the text.
    TAlarmInfo changed = mondayWednesdayFriday(QStringLiteral("Walk the dog"));
    changed.schedule.reset();
    f->writeFile({changed});
    window.takeOutsideChanges();
    const TAlarmInfo &walk = *window.state().alarms.at(0);
    QCOMPARE(walk.PopupText, QStringLiteral("Walk the dog"));
    QVERIFY(walk.schedule && walk.schedule->rule());
    QCOMPARE(shownAt(window, QDateTime(QDate(2001, 3, 15), QTime(10, 31))), QStringList());
    window.close();
}

void TestSchedules::damagedSideFileIsSaidOnce()
{
    writeWithSideFile({mondayWednesdayFriday()});
    QFile side(f->dataDirectory() + QLatin1String(CalendarSideFile::FileName));
    QVERIFY(side.open(QIODevice::WriteOnly));
    side.write("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:Walk\r\n");
    side.close();
    TfrmMain &window = f->start();
    QCOMPARE(window.state().alarms.Count(), 1);
    QCOMPARE(f->prompter.calls.size(), size_t(1));
    QCOMPARE(f->prompter.calls[0].kind, QStringLiteral("error"));
    QVERIFY2(f->prompter.calls[0].text.contains(QLatin1String(CalendarSideFile::FileName)),
             qPrintable(f->prompter.calls[0].text));
    // The next load and save say nothing more.
    window.saveAndRefresh();
    QCOMPARE(f->prompter.calls.size(), size_t(1));
    window.close();
}

void TestSchedules::putOffCopyTakesItsScheduleBack()
{
    writeWithSideFile({mondayWednesdayFriday()});
    // Put off in an earlier run, to come back after this start.
    RemindAgainFile again;
    again.setDataDirectory(f->dataDirectory());
    TAlarmInfo copy = mondayWednesdayFriday();
    copy.schedule.reset();
    QString why;
    QVERIFY(again.write({{copy, f->clock.now().addSecs(600).toUTC(), {}}}, why));
    TfrmMain &window = f->start();
    QCOMPARE(window.state().remindAgain.Count(), 1);
    const TAlarmInfo &restored = *window.state().remindAgain.at(0)->Reminder;
    QVERIFY(restored.schedule && restored.schedule->rule());
    window.close();
}

void TestSchedules::menuImportAsksOnceAndReports_data()
{
    QTest::addColumn<bool>("take");
    QTest::newRow("files to open taken") << true;
    QTest::newRow("files to open left out") << false;
}

void TestSchedules::menuImportAsksOnceAndReports()
{
    QFETCH(bool, take);
    writeWithSideFile({mondayWednesdayFriday()});
    TfrmMain &window = f->start();
    const QString notes = f->home.makeFile(QStringLiteral("notes.txt"));
    const QString calendar = f->home.path() + QStringLiteral("/in.ics");
    QByteArray ics = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n";
    for (const char *name : {"Walk", "Read", "Write"})
        ics += QByteArray("BEGIN:VEVENT\r\nUID:") + name +
               "@t\r\nDTSTAMP:20010301T000000Z\r\nDTSTART:20010320T090000\r\nSUMMARY:" + name +
               "\r\nX-KESTRIN-OPEN:" + notes.toUtf8() + "\r\nEND:VEVENT\r\n";
    test::writeAll(calendar, ics + "END:VCALENDAR\r\n");
    f->services.chooseFile = [&](QWidget *, const QString &, const QString &, bool save) {
        return save ? std::optional<QString>() : std::optional<QString>(calendar);
    };
    f->prompter.answers = {take ? Prompter::Answer::Yes : Prompter::Answer::No};
    QStringList report;
    test::whenModalShown<TfrmImportReport>(
        [&](TfrmImportReport *w) {
            for (int i = 0; i < w->lstReport->count(); ++i)
                report << w->lstReport->item(i)->text();
            w->accept();
        },
        "no report of the import");
    window.Import1Click();

    // One question for the whole file, naming what it would open.
    QCOMPARE(f->prompter.calls.size(), size_t(1));
    QCOMPARE(f->prompter.calls[0].kind, QStringLiteral("warning"));
    QVERIFY(f->prompter.calls[0].text.contains(QStringLiteral("Read: ") + notes));
    QVERIFY(!f->prompter.calls[0].text.contains(QStringLiteral("Walk: ")));
    QVERIFY(report.contains(
        "Walk: not imported, a reminder with this description is already in the list"));
    const TAlarmList &list = window.state().alarms;
    QCOMPARE(list.Count(), 3);
    QCOMPARE(list.at(list.Find(QStringLiteral("Read")))->ExecFile, take ? notes : QString());
    // Saved, with the data file's reminders read back.
    QCOMPARE(f->readFile().size(), size_t(3));
    window.close();
}

QTEST_MAIN(TestSchedules)
#include "tst_schedules.moc"
