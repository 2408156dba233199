// Start-up and the close steps of the main window, on fakes in a temporary home.

#include "startupharness.h"

#include <QAction>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>

using namespace kestrin;
using namespace kestrin::test;

Q_DECLARE_METATYPE(kestrin::RegValue)

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void firstStartCreatesSettingsAndEmptyFile();
    void pathWithoutSeparatorIsUsedAndNotRewritten();
    void warningFlagsTakeTheLowestByte_data();
    void warningFlagsTakeTheLowestByte();
    void sweepAnswersAreSavedAndShown();
    void secondInstanceRunsNothingAndRestoresTheFirst();
    void everyCloseSavesAndEnds_data();
    void everyCloseSavesAndEnds();
    void sessionEndSavesOnceAndStopsCommands();
    void aFailedLastSaveIsTold_data();
    void aFailedLastSaveIsTold();
    void hintGoesToTheThirdPanel();
};

void TestStartup::firstStartCreatesSettingsAndEmptyFile()
{
    StartupHarness h;
    TfrmMain &w = h.start();

    QVERIFY(!w.endRequested());
    QVERIFY(h.setting(QStringLiteral("ObsoleteWarn")) == RegValue::dwordValue(1));
    QVERIFY(h.setting(QStringLiteral("DeleteWarn")) == RegValue::dwordValue(1));
    QVERIFY(h.setting(QStringLiteral("Path")) == RegValue::string(h.defaultDataDirectory()));
    QVERIFY(w.state().ObsoleteWarn);
    QVERIFY(w.state().DeleteWarn);
    QCOMPARE(w.state().store.dataDirectory(), h.defaultDataDirectory());

    TAlarmList onDisk;
    QCOMPARE(h.readDataFile(h.defaultDataDirectory(), onDisk).status, LoadStatus::Loaded);
    QCOMPARE(onDisk.Count(), 0);

    QVERIFY2(h.prompter.calls.empty(), "a first start shows no message");
    // Only the tray icon is there.
    QVERIFY(!w.isVisible());
    QVERIFY(w.tray().isEnabled());
    QVERIFY(w.tray().isPresent());
    QCOMPARE(w.windowTitle(), QStringLiteral("Kestrin! v1.0"));
}

void TestStartup::pathWithoutSeparatorIsUsedAndNotRewritten()
{
    StartupHarness h;
    const QString elsewhere = h.home.path() + QStringLiteral("/my reminders");
    h.writeDataFile(elsewhere + u'/', {QStringLiteral("Dentist"), QStringLiteral("Taxes")});
    QCOMPARE(RegWriteString(h.registry, RegRoot::LocalMachine, SettingsKey, QStringLiteral("Path"),
                            elsewhere),
             0);

    TfrmMain &w = h.start();

    QCOMPARE(w.state().store.dataDirectory(), elsewhere + u'/');
    QCOMPARE(w.state().alarms.Count(), 2);
    QCOMPARE(w.model().rowCount(), 2);
    QCOMPARE(w.panelText(1), QStringLiteral("#: 2"));
    QVERIFY(h.setting(QStringLiteral("Path")) == RegValue::string(elsewhere));
    QVERIFY2(!QFile::exists(h.dataFile(h.defaultDataDirectory())),
             "the default data directory is not used when Path names one");
}

void TestStartup::warningFlagsTakeTheLowestByte_data()
{
    QTest::addColumn<RegValue>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("0") << RegValue::dwordValue(0) << false;
    QTest::newRow("1") << RegValue::dwordValue(1) << true;
    QTest::newRow("0x100, lowest byte 0") << RegValue::dwordValue(0x100) << false;
    QTest::newRow("0x1FF") << RegValue::dwordValue(0x1FF) << true;
    // A read that fails gives -1.
    QTest::newRow("text instead of a number") << RegValue::string(QStringLiteral("0")) << true;
}

void TestStartup::warningFlagsTakeTheLowestByte()
{
    QFETCH(RegValue, stored);
    QFETCH(bool, on);
    StartupHarness h;
    for (const char *name : {"ObsoleteWarn", "DeleteWarn"})
        QVERIFY(h.registry.writeValue(RegRoot::LocalMachine, SettingsKey, QString::fromLatin1(name),
                                      stored));

    TfrmMain &w = h.start();

    QCOMPARE(w.state().ObsoleteWarn, on);
    QCOMPARE(w.state().DeleteWarn, on);
}

void TestStartup::sweepAnswersAreSavedAndShown()
{
    StartupHarness h;
    const QString dir = h.defaultDataDirectory();
    {
        // One reminder that can no longer fall due (a Once in the past), one that can.
        QDir().mkpath(dir);
        TAlarmList list;
        auto old = makeAlarm(QStringLiteral("Old"));
        old->Frequency = FreqOnce;
        old->StartDate = dateToValue(QDate(2001, 3, 1));
        addAlarm(list, std::move(old));
        addAlarm(list, makeAlarm(QStringLiteral("Daily")));
        QFile file(h.dataFile(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SerializeAlarms(list, pinnedFormat()));
    }
    h.prompter.answers = {Prompter::Answer::Yes};

    TfrmMain &w = h.start();

    QCOMPARE(h.prompter.calls.size(), size_t(1));
    QCOMPARE(h.prompter.calls[0].kind, QStringLiteral("confirm"));
    TAlarmList onDisk;
    QCOMPARE(h.readDataFile(dir, onDisk).status, LoadStatus::Loaded);
    QCOMPARE(onDisk.Count(), 1);
    QCOMPARE(onDisk.keyAt(0), QStringLiteral("Daily"));
    QCOMPARE(w.model().rowCount(), 1);
    QCOMPARE(w.panelText(1), QStringLiteral("#: 1"));
}

void TestStartup::secondInstanceRunsNothingAndRestoresTheFirst()
{
    StartupHarness h;
    QTemporaryDir runtime;
    LocalInstanceGuard firstGuard(runtime.path(), nullptr);
    h.services.guard = &firstGuard;
    TfrmMain &first = h.start();
    QVERIFY(!first.endRequested());
    QVERIFY(!first.isVisible());

    // Whatever the second one would write at start-up must stay away.
    QVERIFY(QFile::remove(h.registry.filePath()));
    QVERIFY(QFile::remove(h.dataFile(h.defaultDataDirectory())));

    LocalInstanceGuard secondGuard(runtime.path(), nullptr);
    Services secondServices = h.services;
    secondServices.guard = &secondGuard;
    FakePrompter secondPrompter;
    secondServices.prompter = &secondPrompter;
    TfrmMain second(secondServices);

    QVERIFY(second.endRequested());
    QCOMPARE(second.exitCode(), EXIT_SUCCESS);
    QVERIFY(!second.isVisible());
    QVERIFY(!second.tray().isPresent());
    QVERIFY(secondPrompter.calls.empty());
    QVERIFY(!QFile::exists(h.registry.filePath()));
    QVERIFY(!QFile::exists(h.dataFile(h.defaultDataDirectory())));

    // The running one was asked to show its window.
    QTRY_VERIFY(first.isVisible());
    QVERIFY(!first.tray().isPresent());
}

void TestStartup::everyCloseSavesAndEnds_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close box") << QStringLiteral("close box");
    QTest::newRow("Exit button") << QStringLiteral("btnExit");
    QTest::newRow("Exit menu item") << QStringLiteral("Exit1");
    QTest::newRow("tray menu, window hidden") << QStringLiteral("Closeandexit1");
}

void TestStartup::everyCloseSavesAndEnds()
{
    QFETCH(QString, how);
    StartupHarness h;
    const QString dir = h.defaultDataDirectory();
    h.writeDataFile(dir, {QStringLiteral("Dentist"), QStringLiteral("Taxes")});
    TfrmMain &w = h.start();
    QSignalSpy finished(&w, &TfrmMain::finished);
    if (how != QLatin1String("Closeandexit1")) {
        w.pmiRestoreClick();
        QVERIFY(w.isVisible());
    }
    // A check box cleared in the list view reaches the file with the next save only.
    w.state().alarms.at(1)->Enabled = false;

    if (how == QLatin1String("close box"))
        QVERIFY(w.close());
    else if (how == QLatin1String("btnExit"))
        QTest::mouseClick(w.btnExit, Qt::LeftButton);
    else
        w.menus().item(how)->trigger();

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), EXIT_SUCCESS);
    QVERIFY(w.isClosed());
    QVERIFY(!w.isVisible());
    QVERIFY2(!w.tray().isPresent(), "no icon is left behind");
    QCOMPARE(w.state().alarms.Count(), 0);
    QCOMPARE(w.state().remindAgain.Count(), 0);
    TAlarmList onDisk;
    QCOMPARE(h.readDataFile(dir, onDisk).status, LoadStatus::Loaded);
    QCOMPARE(onDisk.Count(), 2);
    QVERIFY(onDisk.at(0)->Enabled);
    QVERIFY(!onDisk.at(1)->Enabled);
}

void TestStartup::sessionEndSavesOnceAndStopsCommands()
{
    StartupHarness h;
    const QString dir = h.defaultDataDirectory();
    h.writeDataFile(dir, {QStringLiteral("Dentist")});
    TfrmMain &w = h.start();
    QSignalSpy finished(&w, &TfrmMain::finished);
    w.state().alarms.at(0)->Enabled = false;

    // The session manager's request to store everything: saved, and the program goes on.
    w.commitData();
    TAlarmList onDisk;
    QCOMPARE(h.readDataFile(dir, onDisk).status, LoadStatus::Loaded);
    QVERIFY(!onDisk.at(0)->Enabled);
    QVERIFY(!w.isClosed());
    QCOMPARE(finished.count(), 0);

    w.state().alarms.at(0)->Enabled = true;
    w.sessionEnding();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(h.readDataFile(dir, onDisk).status, LoadStatus::Loaded);
    QVERIFY(onDisk.at(0)->Enabled);

    // Whatever still arrives while the program unwinds (a second signal, the quit that follows,
    // a click) neither saves the emptied list nor shows anything.
    QVERIFY(QFile::remove(h.dataFile(dir)));
    w.sessionEnding();
    w.commitData();
    w.btnAddClick();
    w.pmiRestoreClick();
    QVERIFY(w.close());
    QCOMPARE(finished.count(), 1);
    QVERIFY(!QFile::exists(h.dataFile(dir)));
    QVERIFY(!w.isVisible());
    QVERIFY(h.prompter.calls.empty());
}

void TestStartup::aFailedLastSaveIsTold_data()
{
    QTest::addColumn<bool>("sessionEnds");
    QTest::addColumn<int>("errors");
    QTest::newRow("closed by the user") << false << 3;
    // Nobody is there to answer a box while the session ends, and it would hold the end up.
    QTest::newRow("session ends") << true << 2;
}

void TestStartup::aFailedLastSaveIsTold()
{
    QFETCH(bool, sessionEnds);
    QFETCH(int, errors);
    StartupHarness h;
    // A file where the data folder should be: every save fails, also for root.
    const QString blocked = h.home.path() + QStringLiteral("/blocked");
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QCOMPARE(RegWriteString(h.registry, RegRoot::LocalMachine, SettingsKey, QStringLiteral("Path"),
                            blocked + u'/'),
             0);

    TfrmMain &w = h.start();
    // The start-up save's failure is told at once; it does not use up the message of the first
    // change that fails. Later ones wait until a save succeeds again.
    QCOMPARE(h.prompter.calls.size(), size_t(1));
    QVERIFY(h.prompter.calls[0].text.contains(QStringLiteral("No file was written")));
    w.SaveAndRefresh();
    QCOMPARE(h.prompter.calls.size(), size_t(2));
    w.SaveAndRefresh();
    QCOMPARE(h.prompter.calls.size(), size_t(2));

    if (sessionEnds)
        w.sessionEnding();
    else
        w.btnExitClick();

    QVERIFY(w.isClosed());
    QCOMPARE(int(h.prompter.calls.size()), errors);
    for (const FakePrompter::Call &call : h.prompter.calls)
        QCOMPARE(call.kind, QStringLiteral("error"));
    if (!sessionEnds)
        QVERIFY(h.prompter.calls.back().text.contains(QStringLiteral("are lost")));
}

void TestStartup::hintGoesToTheThirdPanel()
{
    StartupHarness h;
    TfrmMain &w = h.start();
    w.pmiRestoreClick();

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w.btnHide, &enter);
    QCOMPARE(w.panelText(2), QStringLiteral("Hide from screen to taskbar"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w.btnHide, &leave);
    QCOMPARE(w.panelText(2), QString());
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
