// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/sleepwatcher.h"
#include "dialogs/missedwindow.h"
#include "mainwindowharness.h"
#include "reminders.h"
#include "scheduler/missedreminders.h"
#include "scheduler/remindagainqueue.h"
#include "store/settings.h"

#include <QPushButton>
#include <QTreeWidget>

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
    for (int i = 0; i < w.lstMissed->topLevelItemCount(); ++i)
        out << w.lstMissed->topLevelItem(i)->text(c);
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
    w->lstMissed->setCurrentItem(w->lstMissed->topLevelItem(1));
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
    frm.state().alarms.at(frm.state().alarms.Find(QStringLiteral("Disabled")))->Enabled = false;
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
    frm.missedWindow()->lstMissed->setCurrentItem(frm.missedWindow()->lstMissed->topLevelItem(1));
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

QTEST_MAIN(TestMissed)
#include "tst_missed.moc"
