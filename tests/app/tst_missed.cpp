// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/trayicon.h"
#include "desktop/sleepwatcher.h"
#include "dialogs/missedwindow.h"
#include "mainwindowharness.h"
#include "reminders.h"
#include "scheduler/missedreminders.h"
#include "scheduler/remindagainqueue.h"
#include "store/settings.h"

#include <QFile>
#include <QPushButton>
#include <QRegularExpression>

using namespace kestrin;

namespace {

const QDate Today(2001, 3, 15);

TAlarmInfo reminder(const QString &description, const QTime &at, qint32 frequency,
                    bool deleteAfterLast = false, const QDate &start = QDate(2001, 3, 1))
{
    return test::makeReminder({.description = description,
                               .at = at,
                               .start = start,
                               .frequency = frequency,
                               .until = start,
                               .deleteAfterLast = deleteAfterLast});
}

QStringList column(const MissedWindow &w, int c)
{
    QStringList out;
    for (int i = 0; i < w.rowCount(); ++i)
        out << w.cellText(i, c);
    return out;
}

QStringList fileDescriptions(const test::MainWindowHarness &f)
{
    QStringList out;
    for (const TAlarmInfo &a : f.readFile())
        out << a.Description;
    return out;
}

MissedReminder missedOne(const QString &description, int count = 1)
{
    MissedReminder m;
    m.alarm = reminder(description, QTime(10, 35), FreqDaily);
    m.count = count;
    m.lastDue = QDateTime(Today, QTime(10, 35));
    return m;
}

} // namespace

class TestMissed : public QObject
{
    Q_OBJECT

    std::unique_ptr<test::MainWindowHarness> f;
    SleepWatcher sleep;

    void setLastCheck(const QString &text)
    {
        RegWriteString(f->registry, RegRoot::LocalMachine, SettingsKey, QStringLiteral("LastCheck"),
                       text);
    }
    QString lastCheck()
    {
        QString text;
        RegReadString(f->registry, RegRoot::LocalMachine, SettingsKey, QStringLiteral("LastCheck"),
                      text);
        return text;
    }
    // The timer fires now, as on waking: the minute the clock reads is handed out.
    void tickAt(const QTime &time, const QDate &day = Today)
    {
        f->clock.set(QDateTime(day, time));
        sleep.notifyResumed();
        QTRY_COMPARE(f->window->examinedThrough(), minuteOf(f->clock.now()));
    }
    // The program ends without its close steps (a crash, SIGKILL) and starts again.
    TfrmMain &restartAfterAnUncleanEnd()
    {
        f->window.reset();
        return start();
    }
    TfrmMain &start()
    {
        f->recordPresentations();
        f->services.sleep = &sleep;
        return f->start();
    }

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init()
    {
        f = std::make_unique<test::MainWindowHarness>(test::MainWindowHarness::NoSweep);
        f->clock.set(QDateTime(Today, QTime(10, 30, 20)));
    }
    void cleanup() { f.reset(); }

    void startUpCatchesUpFromLastCheck();
    void noCatchUpAtStart_data();
    void noCatchUpAtStart();
    void wakingShowsWhatTheSleepMissed();
    void pastTwentyPopupsDueRemindersAreListed();
    void windowComesUpQuietlyAndTellsTheDesktop();
    void sessionEndWithAPopupOpenListsItsMinuteAgain();
    void progressIsStoredAsTheProgramRuns();
    void remindAgainOutlastsTheProgram();
};

void TestMissed::startUpCatchesUpFromLastCheck()
{
    f->writeFile({reminder(QStringLiteral("Daily tea"), QTime(10, 0), FreqDaily),
                  reminder(QStringLiteral("Gone once"), QTime(10, 10), FreqOnce, true, Today),
                  reminder(QStringLiteral("Later"), QTime(11, 0), FreqDaily),
                  reminder(QStringLiteral("Now"), QTime(10, 30), FreqDaily)});
    // Stopped yesterday at 09:00: the tea was missed twice, the Once reminder once.
    setLastCheck(lastCheckText(QDateTime(Today.addDays(-1), QTime(9, 0))));
    TfrmMain &frm = start();

    MissedWindow *w = frm.missedWindow();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Missed reminders"));
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QCOMPARE(column(*w, 0), (QStringList{"Daily tea", "Gone once", "Later", "Now"}));
    QCOMPARE(column(*w, 1).at(0),
             QLocale().toString(QDateTime(Today, QTime(10, 0)), QLocale::LongFormat));
    QCOMPARE(column(*w, 2), (QStringList{"2 times", "", "", "2 times"}));
    QCOMPARE(f->sound.calls, QStringList{"alert"});
    // Deleted by its own rule, saved by start-up; the row keeps a copy to show.
    QCOMPARE(fileDescriptions(*f), (QStringList{"Daily tea", "Later", "Now"}));
    w->selectRow(1);
    // The window ignores clicks just after it appears; Show itself is what is tested here.
    w->btnShow->click();
    QCOMPARE(f->presenter.shownCopies, QStringList{"Gone once"});

    // The start minute was examined by the catch-up, and stored at once; a later tick moves
    // LastCheck on.
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 30))));
    f->clock.set(QDateTime(Today, QTime(10, 31, 0, 100)));
    sleep.notifyResumed();
    QTRY_COMPARE(frm.examinedThrough(), QDateTime(Today, QTime(10, 31)));
    frm.close();
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 31))));
    QVERIFY(lastCheck().endsWith(QLatin1Char('Z')));
}

void TestMissed::noCatchUpAtStart_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QTime>("closing"); // LastCheck after a close within the start minute
    const QTime before(10, 29);
    QTest::newRow("missing") << QString() << before;
    QTest::newRow("garbage") << QStringLiteral("not a time") << before;
    QTest::newRow("in the future") << lastCheckText(QDateTime(Today, QTime(12, 0))) << before;
    // An earlier run examined the start minute: a restart in it never moves LastCheck back.
    QTest::newRow("the start minute")
        << lastCheckText(QDateTime(Today, QTime(10, 30))) << QTime(10, 30);
}

void TestMissed::noCatchUpAtStart()
{
    QFETCH(QString, stored);
    QFETCH(QTime, closing);
    f->writeFile({reminder(QStringLiteral("Daily tea"), QTime(10, 0), FreqDaily)});
    if (!stored.isEmpty())
        setLastCheck(stored);
    TfrmMain &frm = start();
    QVERIFY(!frm.missedWindow());
    QVERIFY(f->sound.calls.isEmpty());
    frm.close();
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, closing)));
}

void TestMissed::wakingShowsWhatTheSleepMissed()
{
    f->writeFile({reminder(QStringLiteral("Walk"), QTime(10, 40), FreqDaily),
                  reminder(QStringLiteral("Call"), QTime(10, 35), FreqOnce, true, Today),
                  reminder(QStringLiteral("Disabled"), QTime(10, 36), FreqDaily),
                  reminder(QStringLiteral("Woke"), QTime(10, 47), FreqDaily),
                  reminder(QStringLiteral("Noon"), QTime(12, 0), FreqDaily)});
    TfrmMain &frm = start();
    frm.state().alarms.edit(frm.state().alarms.Find(QStringLiteral("Disabled")))->Enabled = false;
    QVERIFY(!frm.missedWindow());

    // Asleep from 10:30 to 10:47: woken, the catch-up comes at once, then the current minute.
    f->clock.set(QDateTime(Today, QTime(10, 47, 5)));
    sleep.notifyResumed();
    QTRY_VERIFY(frm.missedWindow());
    QPointer<MissedWindow> w = frm.missedWindow();
    QCOMPARE(column(*w, 0), (QStringList{"Call", "Walk"}));
    QTRY_COMPARE(f->presenter.shown, QStringList{"Woke"});
    QCOMPARE(fileDescriptions(*f), (QStringList{"Disabled", "Noon", "Walk", "Woke"}));
    QCOMPARE(f->sound.calls, QStringList{"alert"});

    // A second sleep adds to the open window; the alert is for its appearing only.
    f->clock.set(QDateTime(Today, QTime(12, 30, 5)));
    sleep.notifyResumed();
    QTRY_COMPARE(w->rowCount(), 3);
    QCOMPARE(frm.missedWindow(), w.data());
    QCOMPARE(column(*w, 0).last(), QStringLiteral("Noon"));
    QCOMPARE(f->sound.calls, QStringList{"alert"});

    // Closed, it starts afresh, with the alert again.
    w->close();
    QTRY_VERIFY(!w);
    f->clock.set(QDateTime(Today.addDays(1), QTime(10, 50, 5)));
    sleep.notifyResumed();
    QTRY_VERIFY(frm.missedWindow());
    QCOMPARE(column(*frm.missedWindow(), 0), (QStringList{"Walk", "Woke"}));
    QCOMPARE(f->sound.calls, (QStringList{"alert", "alert"}));
}

void TestMissed::pastTwentyPopupsDueRemindersAreListed()
{
    f->writeFile({reminder(QStringLiteral("Stretch"), QTime(10, 31), FreqDaily)});
    TfrmMain &frm = start();

    f->presenter.popupsOpen = MaxOpenPopups - 1;
    frm.AlarmTimerTimer(QDateTime(Today, QTime(10, 31)));
    QCOMPARE(f->presenter.shown, QStringList{"Stretch"});
    QVERIFY(!frm.missedWindow());

    f->presenter.popupsOpen = MaxOpenPopups;
    frm.AlarmTimerTimer(QDateTime(Today.addDays(1), QTime(10, 31)));
    QCOMPARE(f->presenter.shown, QStringList{"Stretch"});
    QVERIFY(frm.missedWindow());
    QCOMPARE(column(*frm.missedWindow(), 0), QStringList{"Stretch"});

    // A remind-again entry that falls due then leaves the queue for the window.
    QueueRemindAgain(frm.state().remindAgain, reminder(QStringLiteral("Again"), QTime(9, 0), 0), 1);
    frm.RemindAgainTimerTimer();
    QCOMPARE(f->presenter.shownAgain.size(), 0);
    QCOMPARE(frm.state().remindAgain.Count(), 0);
    QCOMPARE(column(*frm.missedWindow(), 0), (QStringList{"Stretch", "Again"}));
    frm.missedWindow()->selectRow(1);
    frm.missedWindow()->btnShowClick();
    QCOMPARE(f->presenter.shownCopies, QStringList{"Again"});
}

// Like a popup, the window comes by itself: it takes no keyboard, ignores the first clicks, and
// the desktop's notification lists what it holds until it closes.
void TestMissed::windowComesUpQuietlyAndTellsTheDesktop()
{
    test::FakeSoundPlayer sound;
    test::FakeNotifier notifier;
    QWidget owner;
    QPointer<MissedWindow> w = new MissedWindow(sound, {}, &owner, &notifier);
    w->addMissed({missedOne(QStringLiteral("Call")), missedOne(QStringLiteral("Walk"), 3)});
    QVERIFY(w->isVisible());
    QVERIFY(w->testAttribute(Qt::WA_ShowWithoutActivating));
    QCOMPARE(notifier.sent, QStringList{"Missed reminders|Call\nWalk"});

    // A click on Close at once is not the user's answer to this window.
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
    QVERIFY(w);
    QVERIFY(w->isVisible());

    w->addMissed({missedOne(QStringLiteral("Noon"))});
    QCOMPARE(notifier.withdrawn, QList<Notifier::Id>{1});
    QCOMPARE(notifier.sent.last(), QStringLiteral("Missed reminders|Call\nWalk\nNoon"));

    // Choosing the notification brings the window up with its buttons working.
    emit notifier.activated(2);
    QTest::mouseClick(w->btnClose, Qt::LeftButton);
    QTRY_VERIFY(!w);
    QCOMPARE(notifier.withdrawn, (QList<Notifier::Id>{1, 2}));
}

void TestMissed::sessionEndWithAPopupOpenListsItsMinuteAgain()
{
    f->writeFile({reminder(QStringLiteral("Alpha"), QTime(10, 31), FreqDaily),
                  reminder(QStringLiteral("Bravo"), QTime(10, 31), FreqDaily),
                  reminder(QStringLiteral("Charlie"), QTime(10, 31), FreqDaily)});
    TfrmMain &frm = start();
    // The session ends while Alpha's popup waits for an answer: Bravo and Charlie were not shown.
    f->presenter.whileOpen = [&frm](const test::RecordingPresenter::Popup &) {
        frm.sessionEnding();
        return false;
    };
    f->clock.set(QDateTime(Today, QTime(10, 31, 0, 100)));
    sleep.notifyResumed();
    QTRY_VERIFY(frm.isClosed());
    QCOMPARE(f->presenter.shown, QStringList{"Alpha"});
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 30))));

    f->clock.set(QDateTime(Today, QTime(10, 31, 20)));
    f->window.reset();
    TfrmMain &next = start();
    QVERIFY(next.missedWindow());
    QCOMPARE(column(*next.missedWindow(), 0), (QStringList{"Alpha", "Bravo", "Charlie"}));
}

void TestMissed::progressIsStoredAsTheProgramRuns()
{
    f->writeFile({reminder(QStringLiteral("Tea"), QTime(10, 31), FreqDaily)});
    TfrmMain &frm = start();
    // A first run stores where it starts from.
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 29))));

    // Right after a presentation, without waiting for the close steps.
    tickAt(QTime(10, 31, 0, 100));
    QCOMPARE(f->presenter.shown, QStringList{"Tea"});
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 31))));
    // Idle minutes cost no write until they add up to ProgressMinutes.
    for (int minute = 32; minute < 31 + TfrmMain::ProgressMinutes; ++minute) {
        tickAt(QTime(10, minute, 0, 100));
        QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 31))));
    }
    tickAt(QTime(10, 31 + TfrmMain::ProgressMinutes, 0, 100));
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 36))));
    // A clock set back is stored at once: the minutes after it are to be examined again.
    tickAt(QTime(10, 20, 30));
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 20))));
    tickAt(QTime(10, 31, 0, 100));
    QCOMPARE(f->presenter.shown, (QStringList{"Tea", "Tea"}));
    QCOMPARE(lastCheck(), lastCheckText(QDateTime(Today, QTime(10, 31))));
    QVERIFY(!frm.missedWindow());

    // Ended without the close steps and started again two minutes later: Tea is not listed.
    f->clock.set(QDateTime(Today, QTime(10, 33, 10)));
    TfrmMain &next = restartAfterAnUncleanEnd();
    QVERIFY(!next.missedWindow());
}

void TestMissed::remindAgainOutlastsTheProgram()
{
    const QString kept = f->dataDirectory() + QStringLiteral("kestrin.again");
    TfrmMain &frm = start();
    QCOMPARE(frm.tray().tip(), QStringLiteral("Your Reminder"));
    QueueRemindAgain(frm.state().remindAgain, reminder(QStringLiteral("Dentist"), QTime(10, 0), 1),
                     11);
    frm.RemindAgainTimerTimer();
    QVERIFY(QFile::exists(kept));
    // Told where the user looks: under the tooltip's own line, and in the hint panel.
    static const QRegularExpression again(
        QStringLiteral("^Your Reminder\nDentist again at 10:4[01]$"));
    QVERIFY2(again.match(frm.tray().tip()).hasMatch(), qPrintable(frm.tray().tip()));
    const QString line = frm.tray().tip().section(QLatin1Char('\n'), 1);
    QCOMPARE(frm.panelText(2), line);
    frm.DisplayHint(QStringLiteral("This is the list of your reminders"));
    QCOMPARE(frm.panelText(2), QStringLiteral("This is the list of your reminders"));
    frm.DisplayHint(QString());
    QCOMPARE(frm.panelText(2), line);
    frm.close();
    QVERIFY(QFile::exists(kept));

    // Started again before its time: it waits on, and says so.
    f->clock.set(QDateTime(Today, QTime(10, 35, 0)));
    f->window.reset();
    TfrmMain &next = start();
    QCOMPARE(next.state().remindAgain.Count(), 1);
    QVERIFY(next.state().remindAgain.at(0)->MinutesLeft >= 5);
    // At the first tick of this run at or after its time.
    QVERIFY2(again.match(next.tray().tip()).hasMatch(), qPrintable(next.tray().tip()));
    QVERIFY(!next.missedWindow());
    next.close();

    // Started after its time: it is listed, and leaves the queue.
    f->clock.set(QDateTime(Today, QTime(11, 5, 0)));
    f->window.reset();
    TfrmMain &late = start();
    QCOMPARE(late.state().remindAgain.Count(), 0);
    QVERIFY(late.missedWindow());
    QCOMPARE(column(*late.missedWindow(), 0), QStringList{"Dentist"});
    QCOMPARE(late.tray().tip(), QStringLiteral("Your Reminder"));
    QVERIFY(!QFile::exists(kept));
    late.missedWindow()->btnShowClick();
    QCOMPARE(f->presenter.shownCopies, QStringList{"Dentist"});
}

QTEST_MAIN(TestMissed)
#include "tst_missed.moc"
