// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/alarmlistmodel.h"
#include "app/alarmlistview.h"
#include "app/remotecontrol.h"
#include "mainwindowharness.h"
#include "reminders.h"

#include <QFile>

using namespace kestrin;

namespace {

const QDate Today(2001, 3, 15);

// A request to add a daily-life reminder at 10:31. The second member stays empty because it names
// an existing reminder, as in the Remove request further down.
CommandRequest add(const QString &description)
{
    return {CommandKind::Add, {}, {.description = description, .time = QTime(10, 31)}};
}

// Reads the descriptions from the file and not from the window's list, so that a check on them
// proves the change was saved.
QStringList fileDescriptions(const test::MainWindowHarness &f)
{
    QStringList out;
    for (const TAlarmInfo &a : f.readFile())
        out << a.Description;
    return out;
}

} // namespace

class TestRemoteControl : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::MainWindowHarness> f;
    // Built with the harness's clock, so it must go before the harness does. cleanup() keeps that
    // order, and so does the order of these two members, as members are destroyed in reverse.
    std::unique_ptr<RemoteControl> remote;
    QList<CommandReply> replies;

    // Collects the answers in the order they come. A request that gets none leaves the list as it
    // was, which the tests use to tell waiting or dropped from refused. The optional function
    // tells whether the sender still wants the request run.
    void submit(const CommandRequest &request, std::function<bool()> wanted = {})
    {
        remote->submit(
            request, [this](const CommandReply &r) { replies << r; }, std::move(wanted));
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void init()
    {
        f = std::make_unique<test::MainWindowHarness>(test::MainWindowHarness::NoSweep);
        remote = std::make_unique<RemoteControl>(f->clock);
        replies.clear();
    }
    void cleanup()
    {
        remote.reset();
        f.reset();
    }

    void requestsWaitForStartUpThenChangeTheRunningList();
    void aRequestWhoseSenderGaveUpIsNotRun();
    void aFailedSaveGoesBackToTheSender();
    void afterTheCloseEveryRequestIsRefused();
    void showAndDueReminders();
};

// A request that comes during start-up waits for it; then it changes the list, the file and the
// rows at once, as the editor's Add does.
void TestRemoteControl::requestsWaitForStartUpThenChangeTheRunningList()
{
    f->writeFile(
        {test::makeReminder({.description = "Dentist", .at = QTime(9, 0), .start = Today})});
    submit(add("Tea"));
    QVERIFY(replies.isEmpty());
    TfrmMain &frm = f->start();
    QVERIFY(replies.isEmpty());
    // Handing over the window is what releases the waiting request; starting the window alone did
    // not. The answer is there when the call returns.
    remote->setWindow(&frm);
    QCOMPARE(replies.size(), 1);
    QVERIFY2(replies[0].ok(), qPrintable(replies[0].message));
    QCOMPARE(fileDescriptions(*f), (QStringList{"Dentist", "Tea"}));
    QCOMPARE(frm.model().rowCount(), 2);
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 2"));

    // Descriptions are compared without regard to case: "tea" clashes with "Tea", and "dentist"
    // below finds "Dentist".
    submit(add("tea"));
    QCOMPARE(replies.last().status, CommandStatus::DescriptionTaken);
    submit({CommandKind::Remove, "dentist", {}});
    QVERIFY(replies.last().ok());
    QCOMPARE(fileDescriptions(*f), QStringList{"Tea"});
    QCOMPARE(frm.panelText(1), QStringLiteral("#: 1"));
    QVERIFY(f->prompter.calls.empty());
}

void TestRemoteControl::aRequestWhoseSenderGaveUpIsNotRun()
{
    // The sender's function says no by the time the window is ready, so the request is dropped
    // without an answer and nothing is written.
    submit(add("Tea"), [] { return false; });
    remote->setWindow(&f->start());
    QVERIFY(replies.isEmpty());
    QVERIFY(fileDescriptions(*f).isEmpty());
}

// The sender hears of it, in one line; no box opens in the window, and the list is as before.
void TestRemoteControl::aFailedSaveGoesBackToTheSender()
{
    f->writeFile(
        {test::makeReminder({.description = "Dentist", .at = QTime(9, 0), .start = Today})});
    TfrmMain &frm = f->start();
    remote->setWindow(&frm);
    const QString file = f->dataFile();
    QVERIFY(QFile::setPermissions(file, QFile::ReadOwner));
    submit(add("Tea"));
    // Made writable again before any check, since a failed check leaves the function at once and
    // the file would stay read-only.
    QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies[0].status, CommandStatus::Failed);
    QCOMPARE(replies[0].message,
             QStringLiteral("Kestrin could not save your reminders to %1: the file is read-only. "
                            "The change is not kept.")
                 .arg(QDir::toNativeSeparators(file)));
    QVERIFY(f->prompter.calls.empty());
    // Back to the one reminder in the file: Tea is in neither the list nor the rows.
    QCOMPARE(frm.state().alarms.Count(), 1);
    QCOMPARE(frm.model().rowCount(), 1);
}

void TestRemoteControl::afterTheCloseEveryRequestIsRefused()
{
    TfrmMain &frm = f->start();
    remote->setWindow(&frm);
    // Closing is enough for the refusal; the window need not be gone yet. After windowGone() the
    // answer is the same, even for List, which changes nothing.
    frm.close();
    submit(add("Tea"));
    QCOMPARE(replies.last().status, CommandStatus::Failed);
    QCOMPARE(replies.last().message, QStringLiteral("Kestrin is closing."));
    remote->windowGone();
    submit({CommandKind::List, {}, {}});
    QCOMPARE(replies.last().message, QStringLiteral("Kestrin is closing."));
}

// Show brings the window up; each reminder presented as due is told, a preview is not.
void TestRemoteControl::showAndDueReminders()
{
    f->writeFile({test::makeReminder({.description = "Tea", .at = QTime(10, 31), .start = Today})});
    QStringList due;
    f->recordPresentations();
    // Set before the window starts. It holds a reference to the local list, so that list has to
    // outlive the calls.
    f->services.reminderDue = [&due](const QString &d) {
        due << d;
    };
    TfrmMain &frm = f->start();
    remote->setWindow(&frm);
    submit({CommandKind::Show, {}, {}});
    QVERIFY(replies.last().ok());
    QVERIFY(frm.isVisible());

    // The minute is passed in by hand, so the reminder falls due without waiting for a timer.
    frm.AlarmTimerTimer(QDateTime(Today, QTime(10, 31)));
    QCOMPARE(f->presenter.shown, QStringList{"Tea"});
    QCOMPARE(due, QStringList{"Tea"});
    // The preview works on the selected reminder, so a row has to be chosen first.
    frm.ListViewAlarm->setCurrentIndex(frm.model().index(0, 0));
    frm.btnPreviewClick();
    QCOMPARE(f->presenter.shown, (QStringList{"Tea", "Tea"}));
    QVERIFY(!f->presenter.allowAgainSeen); // the second was the preview
    QCOMPARE(due, QStringList{"Tea"});
}

QTEST_MAIN(TestRemoteControl)
#include "tst_remotecontrol.moc"
