// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/alarmlistmodel.h"
#include "app/mainwindow.h"
#include "app/synccontroller.h"
#include "app/syncsession.h"
#include "app/trayicon.h"
#include "dialogs/syncconflicts.h"
#include "mainwindowharness.h"
#include "platform/regtools.h"
#include "reminders.h"
#include "sync/syncstore.h"

#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

using namespace kestrin;
using namespace kestrin::sync;

// The main window's side of sync: nothing of it without a calendar, and what it shows of the
// sync folder beside the data file.
class TestSyncWindow : public QObject
{
    Q_OBJECT

private slots:
    void nothingWithoutACalendar();
    void notSyncedSinceAfterAnHour();
    void conflictsAreShownAndDismissed();
    void foreignRowsSaySo();

private:
    // A calendar no server answers at (the sync started at start fails and is cut short when
    // the window goes).
    static void setCalendar(test::MainWindowHarness &f)
    {
        // Each test that wants a calendar calls this before start(), so the address is already
        // there when the window is built. The loopback address keeps the attempt on this machine.
        RegWriteString(f.registry, RegRoot::LocalMachine, SettingsKey, QStringLiteral("SyncUrl"),
                       QStringLiteral("http://127.0.0.1:9/calendars/kestrin/"));
    }
    static QString syncFolder(const test::MainWindowHarness &f)
    {
        // Asked of SyncStore itself, so the tests carry no folder name of their own that could
        // drift from the real one.
        return SyncStore::folderBeside(f.dataDirectory());
    }
};

void TestSyncWindow::nothingWithoutACalendar()
{
    test::MainWindowHarness f(test::MainWindowHarness::NoSweep);
    TfrmMain &main = f.start();
    // Something that must not happen cannot be waited for, so the event loop gets 50 ms to run
    // whatever start() queued before the checks look for traces of it.
    QTest::qWait(50);
    QVERIFY(!QDir(syncFolder(f)).exists());
    QVERIFY(!main.syncController()->running());
    QCOMPARE(main.syncController()->syncStatusText(), QStringLiteral("Not set up."));
    // Starting without a calendar must not leave an address behind in the settings either.
    QVERIFY(!f.setting(QStringLiteral("SyncUrl")));
}

void TestSyncWindow::notSyncedSinceAfterAnHour()
{
    test::MainWindowHarness f(test::MainWindowHarness::NoSweep);
    setCalendar(f);
    {
        // The status is saved and the store gone before the window starts, so the notice checked
        // below has to come from the disk.
        SyncStore store(syncFolder(f));
        QString why;
        SyncStatus status;
        // Both times count back from the harness's clock and are well over the hour. With the
        // clock at 12:00 the last success is 09:00 and the failures begin at 10:00; the notice has
        // to name 09:00. They are stored in UTC, while the expected text is built from the clock's
        // time unconverted.
        status.lastSuccess = f.clock.now().addSecs(-3 * 3600).toUTC();
        status.failingSince = f.clock.now().addSecs(-2 * 3600).toUTC();
        status.lastError = QStringLiteral("the server does not answer");
        QVERIFY2(store.saveStatus(status, why), qPrintable(why));
    }
    TfrmMain &main = f.start();
    const QString notice =
        QStringLiteral("Not synced since %1")
            .arg(f.clock.now().addSecs(-3 * 3600).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // The tip may hold other text around the notice, so it is searched; the status panel must show
    // the notice and nothing else.
    QVERIFY2(main.tray().tip().contains(notice), qPrintable(main.tray().tip()));
    QCOMPARE(main.panelText(2), notice);
}

void TestSyncWindow::conflictsAreShownAndDismissed()
{
    test::MainWindowHarness f(test::MainWindowHarness::NoSweep);
    setCalendar(f);
    {
        SyncStore store(syncFolder(f));
        QVERIFY(QDir().mkpath(syncFolder(f)));
        // The same address as setCalendar writes, so that the saved state belongs to the calendar
        // in the settings.
        store.state().collection = QStringLiteral("http://127.0.0.1:9/calendars/kestrin/");
        // The two conflicts share UID, field and kept value and differ in the other side's value
        // alone. That value is therefore what tells, at the end, which of them was dismissed.
        for (const char *value : {"From the laptop", "From the phone"})
            store.state().conflicts << SyncConflict{
                QStringLiteral("uid-1"), QStringLiteral("Dentist"),  QStringLiteral("PopupText"),
                QStringLiteral("Kept"),  QString::fromLatin1(value), SyncConflict::Side::Here,
                f.clock.now().toUTC()};
        QString why;
        QVERIFY2(store.saveState(why), qPrintable(why));
    }
    TfrmMain &main = f.start();
    main.SyncConflicts1Click();
    TfrmSyncConflicts *w = main.syncConflictsWindow();
    QVERIFY(w);
    QCOMPARE(w->lvConflicts->topLevelItemCount(), 2);
    // The stored field name PopupText appears as readable words, and Side::Here as "here".
    QCOMPARE(w->lvConflicts->topLevelItem(0)->text(1), QStringLiteral("Popup text"));
    QCOMPARE(w->lvConflicts->topLevelItem(0)->text(3), QStringLiteral("here"));
    // Row 1 is "From the phone", as the rows keep the order of the stored list. Dismissing the
    // second row rather than the first shows that the selection decides, not the position.
    w->lvConflicts->setCurrentItem(w->lvConflicts->topLevelItem(1));
    QTest::mouseClick(w->btnDismiss, Qt::LeftButton);
    QCOMPARE(w->lvConflicts->topLevelItemCount(), 1);
    // Forgotten on disk too, the other kept.
    SyncStore again(syncFolder(f));
    // A second store reads the folder afresh, so the check does not lean on what the window holds
    // in memory.
    QVERIFY(again.load().isEmpty());
    QCOMPARE(again.state().conflicts.size(), 1);
    QCOMPARE(again.state().conflicts.first().otherValue, QStringLiteral("From the laptop"));
}

// A reminder from another program's event (parts Kestrin lacks) tells so in its row's tip; the
// described columns stay as they are.
void TestSyncWindow::foreignRowsSaySo()
{
    test::MainWindowHarness f(test::MainWindowHarness::NoSweep);
    QVERIFY(QDir().mkpath(f.dataDirectory()));
    f.writeFile(
        {*test::dailyAtNine(QStringLiteral("Dentist")), *test::dailyAtNine(QStringLiteral("Tea"))});
    QStringList uids;
    {
        // A first window runs without a calendar just to learn the UIDs, since a stored item is
        // tied to its reminder by UID. The strings are copied out because the reference is dead
        // once the window is reset.
        TfrmMain &first = f.start();
        for (int i = 0; i < first.state().alarms.Count(); ++i)
            uids << SyncSession::uidOf(*first.state().alarms.at(i));
        f.window.reset();
    }
    // With an empty UID the item stored below would match no reminder, and the tip check would
    // fail for the wrong reason.
    QVERIFY(!uids.first().isEmpty());
    setCalendar(f);
    {
        SyncStore store(syncFolder(f));
        QVERIFY(QDir().mkpath(syncFolder(f)));
        store.state().collection = QStringLiteral("http://127.0.0.1:9/calendars/kestrin/");
        StoredItem item;
        item.uid = uids.first();
        item.href = QStringLiteral("/calendars/kestrin/dentist.ics");
        item.description = QStringLiteral("Dentist");
        // Dentist alone gets a stored item; Tea has none and serves as the counter-check that the
        // tip does not turn up on every row.
        item.foreign = true;
        store.state().items.insert(QStringLiteral("dentist.ics"), item);
        QString why;
        QVERIFY2(store.saveState(why), qPrintable(why));
    }
    TfrmMain &main = f.start();
    const QString dentistTip = main.model().index(0, 0).data(Qt::ToolTipRole).toString();
    QVERIFY2(dentistTip.contains(QStringLiteral("another program")), qPrintable(dentistTip));
    QVERIFY(main.model().index(1, 0).data(Qt::ToolTipRole).toString().isEmpty());
    QCOMPARE(main.model().index(0, 0).data().toString(), QStringLiteral("Dentist"));
}

QTEST_MAIN(TestSyncWindow)
#include "tst_syncwindow.moc"
