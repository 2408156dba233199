// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and the close steps of the main window, on fakes in a temporary home.

#include "app/alarmlistmodel.h"
#include "app/menus.h"
#include "app/trayicon.h"
#include "desktop/localinstanceguard.h"
#include "mainwindowharness.h"
#include "widgets/aolbutton.h"

#include <QAction>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace kestrin;
using namespace kestrin::test;

Q_DECLARE_METATYPE(kestrin::RegValue)

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(pinnedLocale()); }
    void firstStartCreatesSettingsAndEmptyFile();
    void firstStartIntoTheTrayIsToldOnce();
    void pathWithoutSeparatorIsUsedAndNotRewritten();
    void pathIsTakenFromTheHomeNeverTheWorkingFolder_data();
    void pathIsTakenFromTheHomeNeverTheWorkingFolder();
    void warningFlagsTakeTheLowestByte_data();
    void warningFlagsTakeTheLowestByte();
    void sweepAnswersAreSavedAndShown();
    void secondInstanceRunsNothingAndRestoresTheFirst();
    void refusedStartIsToldAndFails();
    void everyCloseSavesAndEnds_data();
    void everyCloseSavesAndEnds();
    void sessionEndSavesOnceAndStopsCommands();
    void aFailedLastSaveIsTold_data();
    void aFailedLastSaveIsTold();
    void hintGoesToTheThirdPanel();
    void fileNotReadWholeIsSaidOnce_data();
    void fileNotReadWholeIsSaidOnce();
};

void TestStartup::firstStartCreatesSettingsAndEmptyFile()
{
    MainWindowHarness h;
    TfrmMain &w = h.start();

    QVERIFY(!w.endRequested());
    QVERIFY(h.setting(QStringLiteral("ObsoleteWarn")) == RegValue::dwordValue(1));
    QVERIFY(h.setting(QStringLiteral("DeleteWarn")) == RegValue::dwordValue(1));
    QVERIFY(h.setting(QStringLiteral("Path")) == RegValue::string(h.dataDirectory()));
    QVERIFY(w.state().ObsoleteWarn);
    QVERIFY(w.state().DeleteWarn);
    QCOMPARE(w.state().store.dataDirectory(), h.dataDirectory());

    TAlarmList onDisk;
    QCOMPARE(h.readFile(h.dataDirectory(), onDisk).status, LoadStatus::Loaded);
    QCOMPARE(onDisk.Count(), 0);

    QVERIFY2(h.prompter.calls.empty(), "a first start shows no message");
    // Only the tray icon is there.
    QVERIFY(!w.isVisible());
    QVERIFY(w.tray().isEnabled());
    QVERIFY(w.tray().isPresent());
    QCOMPARE(w.windowTitle(), QStringLiteral("Kestrin! v1.0"));
}

// The first start into the tray says where the program went, through the desktop's
// notifications: once, and never when the window is shown at start or reminders already exist.
void TestStartup::firstStartIntoTheTrayIsToldOnce()
{
    const QString told = QStringLiteral("Kestrin is running in the tray|Click its icon in the tray "
                                        "to open your list of reminders.");
    {
        MainWindowHarness h;
        FakeNotifier notifier;
        h.services.notifier = &notifier;
        h.start();
        // News of the program, not a reminder: normal urgency, never critical.
        QCOMPARE(notifier.informed, QStringList{told});
        QVERIFY(notifier.sent.isEmpty());
        QTRY_VERIFY(h.setting(QStringLiteral("TrayNotice")) == RegValue::dwordValue(1));

        // The data file gone again (a new data folder, say): told already, so not again.
        h.window.reset();
        QVERIFY(QFile::remove(h.dataFile(h.dataDirectory())));
        h.start();
        QCOMPARE(notifier.informed.size(), 1);
    }
    {
        MainWindowHarness h;
        FakeNotifier notifier;
        h.services.notifier = &notifier;
        h.trayAvailable = false;
        TfrmMain &w = h.start();
        QVERIFY(w.isVisible());
        QVERIFY(notifier.informed.isEmpty());
    }
    {
        // A session bus without a notification service: nothing was shown, so nothing is
        // recorded, and the next first start (a new data folder, say) tells it once there is one.
        MainWindowHarness h;
        FakeNotifier notifier;
        notifier.serviceRunning = false;
        h.services.notifier = &notifier;
        h.start();
        QCOMPARE(notifier.informed, QStringList{told});
        QTest::qWait(50);
        QVERIFY(h.setting(QStringLiteral("TrayNotice")) != RegValue::dwordValue(1));

        h.window.reset();
        QVERIFY(QFile::remove(h.dataFile(h.dataDirectory())));
        notifier.serviceRunning = true;
        h.start();
        QCOMPARE(notifier.informed, (QStringList{told, told}));
        QTRY_VERIFY(h.setting(QStringLiteral("TrayNotice")) == RegValue::dwordValue(1));
    }
    {
        // Someone who has used the program before it had this notice.
        MainWindowHarness h;
        FakeNotifier notifier;
        h.services.notifier = &notifier;
        h.writeDescriptions(h.dataDirectory(), {QStringLiteral("Dentist")});
        h.start();
        QVERIFY(notifier.informed.isEmpty());
    }
}

void TestStartup::pathWithoutSeparatorIsUsedAndNotRewritten()
{
    MainWindowHarness h;
    const QString elsewhere = h.home.path() + QStringLiteral("/my reminders");
    h.writeDescriptions(elsewhere + u'/', {QStringLiteral("Dentist"), QStringLiteral("Taxes")});
    QCOMPARE(RegWriteString(h.registry, RegRoot::LocalMachine, SettingsKey, QStringLiteral("Path"),
                            elsewhere),
             0);

    TfrmMain &w = h.start();

    QCOMPARE(w.state().store.dataDirectory(), elsewhere + u'/');
    QCOMPARE(w.state().alarms.Count(), 2);
    QCOMPARE(w.model().rowCount(), 2);
    QCOMPARE(w.panelText(1), QStringLiteral("#: 2"));
    QVERIFY(h.setting(QStringLiteral("Path")) == RegValue::string(elsewhere));
    QVERIFY2(!QFile::exists(h.dataFile(h.dataDirectory())),
             "the default data directory is not used when Path names one");
}

void TestStartup::pathIsTakenFromTheHomeNeverTheWorkingFolder_data()
{
    QTest::addColumn<QString>("setting");  // "<elsewhere>" stands for a folder outside the home
    QTest::addColumn<QString>("expected"); // relative to the home, or "<elsewhere>/..."
    QTest::newRow("~") << "~"
                       << "";
    QTest::newRow("~/") << "~/"
                        << "";
    QTest::newRow("~/folder") << "~/my reminders"
                              << "my reminders/";
    QTest::newRow("relative") << "my reminders"
                              << "my reminders/";
    QTest::newRow("relative, two levels, separator") << "notes/kestrin/"
                                                     << "notes/kestrin/";
    // Only "~" alone or before a separator is the home; "~name" is a folder's name.
    QTest::newRow("tilde in a name") << "~notes"
                                     << "~notes/";
    QTest::newRow("absolute") << "<elsewhere>/data"
                              << "<elsewhere>/data/";
}

void TestStartup::pathIsTakenFromTheHomeNeverTheWorkingFolder()
{
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    MainWindowHarness h;
    QTemporaryDir elsewhere;
    setting.replace(QStringLiteral("<elsewhere>"), elsewhere.path());
    const QString dir = expected.startsWith(QStringLiteral("<elsewhere>"))
                            ? expected.replace(QStringLiteral("<elsewhere>"), elsewhere.path())
                            : h.home.path() + u'/' + expected;
    h.writeDescriptions(dir, {QStringLiteral("Dentist")});
    QCOMPARE(RegWriteString(h.registry, RegRoot::LocalMachine, SettingsKey, QStringLiteral("Path"),
                            setting),
             0);
    // Started from another folder, as from a terminal or a launcher that sets its own.
    QTemporaryDir working;
    const QString oldCurrent = QDir::currentPath();
    QVERIFY(QDir::setCurrent(working.path()));
    struct Back
    {
        QString path;
        ~Back() { QDir::setCurrent(path); }
    } back{oldCurrent};

    TfrmMain &w = h.start();

    QCOMPARE(w.state().store.dataDirectory(), dir);
    QCOMPARE(w.state().alarms.Count(), 1);
    QVERIFY(h.prompter.calls.empty());
    QVERIFY2(QDir(working.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             "nothing is written to the working folder");
    QVERIFY2(h.setting(QStringLiteral("Path")) == RegValue::string(setting),
             "the setting stays as the user wrote it");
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
    MainWindowHarness h;
    for (const char *name : {"ObsoleteWarn", "DeleteWarn"})
        QVERIFY(h.registry.writeValue(RegRoot::LocalMachine, SettingsKey, QString::fromLatin1(name),
                                      stored));

    TfrmMain &w = h.start();

    QCOMPARE(w.state().ObsoleteWarn, on);
    QCOMPARE(w.state().DeleteWarn, on);
}

void TestStartup::sweepAnswersAreSavedAndShown()
{
    MainWindowHarness h;
    const QString dir = h.dataDirectory();
    {
        // One reminder that can no longer fall due (a Once in the past), one that can.
        QDir().mkpath(dir);
        TAlarmList list;
        auto old = dailyAtNine(QStringLiteral("Old"));
        old->Frequency = FreqOnce;
        old->StartDate = dateToValue(QDate(2001, 3, 1));
        addAlarm(list, std::move(old));
        addAlarm(list, dailyAtNine(QStringLiteral("Daily")));
        QFile file(h.dataFile(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SerializeAlarms(list, pinnedFormat()));
    }
    h.prompter.answers = {Prompter::Answer::Yes};

    TfrmMain &w = h.start();

    QCOMPARE(h.prompter.calls.size(), size_t(1));
    QCOMPARE(h.prompter.calls[0].kind, QStringLiteral("confirm"));
    TAlarmList onDisk;
    QCOMPARE(h.readFile(dir, onDisk).status, LoadStatus::Loaded);
    QCOMPARE(onDisk.Count(), 1);
    QCOMPARE(onDisk.keyAt(0), QStringLiteral("Daily"));
    QCOMPARE(w.model().rowCount(), 1);
    QCOMPARE(w.panelText(1), QStringLiteral("#: 1"));
}

void TestStartup::secondInstanceRunsNothingAndRestoresTheFirst()
{
    MainWindowHarness h;
    // Each with a runtime folder of its own, as under su without a login session: the lock
    // beside the data file is what they share.
    QTemporaryDir firstRuntime;
    QTemporaryDir secondRuntime;
    LocalInstanceGuard firstGuard(firstRuntime.path(), nullptr);
    h.services.guard = &firstGuard;
    TfrmMain &first = h.start();
    QVERIFY(!first.endRequested());
    QVERIFY(!first.isVisible());
    QVERIFY(QFile::exists(h.dataDirectory() + QStringLiteral("kestrin.dat.lock")));

    // Whatever the second one would write at start-up must stay away. It reads the settings
    // (they name the data folder), and reading changes nothing.
    const QByteArray settings = readAll(h.registry.filePath());
    QVERIFY(QFile::remove(h.dataFile(h.dataDirectory())));

    LocalInstanceGuard secondGuard(secondRuntime.path(), nullptr);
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
    QCOMPARE(readAll(h.registry.filePath()), settings);
    QVERIFY(!QFile::exists(h.dataFile(h.dataDirectory())));

    // The running one was asked to show its window.
    QTRY_VERIFY(first.isVisible());
    QVERIFY(!first.tray().isPresent());
}

// A start that can neither run nor reach a running instance says so and ends with a failure,
// before it writes anything.
void TestStartup::refusedStartIsToldAndFails()
{
    MainWindowHarness h;
    QTemporaryDir runtime;
    const QString lock = h.dataDirectory() + QStringLiteral("kestrin.dat.lock");
    // Something that is no lock and cannot be cleared away, even by root.
    QVERIFY(QDir().mkpath(lock + QStringLiteral("/inside")));
    LocalInstanceGuard guard(runtime.path(), nullptr);
    h.services.guard = &guard;

    TfrmMain &w = h.start();

    QVERIFY(w.endRequested());
    QVERIFY(w.exitCode() != EXIT_SUCCESS);
    QCOMPARE(h.prompter.calls.size(), size_t(1));
    QCOMPARE(h.prompter.calls[0].kind, QStringLiteral("error"));
    // Nothing runs: what is in the way is named, and no running Kestrin is claimed.
    QCOMPARE(h.prompter.calls[0].text,
             QStringLiteral("Kestrin cannot start: the lock file %1 is a folder.").arg(lock));
    QVERIFY(!w.isVisible());
    QVERIFY(!w.tray().isPresent());
    QVERIFY(!QFile::exists(h.dataFile(h.dataDirectory())));
    QVERIFY2(!h.setting(QStringLiteral("Path")), "the data folder is recorded by a running start");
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
    MainWindowHarness h;
    const QString dir = h.dataDirectory();
    h.writeDescriptions(dir, {QStringLiteral("Dentist"), QStringLiteral("Taxes")});
    TfrmMain &w = h.start();
    QSignalSpy finished(&w, &TfrmMain::finished);
    if (how != QLatin1String("Closeandexit1")) {
        w.pmiRestoreClick();
        QVERIFY(w.isVisible());
    }
    // A check box cleared in the list view reaches the file with the next save only.
    w.state().alarms.edit(1)->Enabled = false;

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
    QCOMPARE(h.readFile(dir, onDisk).status, LoadStatus::Loaded);
    QCOMPARE(onDisk.Count(), 2);
    QVERIFY(onDisk.at(0)->Enabled);
    QVERIFY(!onDisk.at(1)->Enabled);
}

void TestStartup::sessionEndSavesOnceAndStopsCommands()
{
    MainWindowHarness h;
    const QString dir = h.dataDirectory();
    h.writeDescriptions(dir, {QStringLiteral("Dentist")});
    TfrmMain &w = h.start();
    QSignalSpy finished(&w, &TfrmMain::finished);
    w.state().alarms.edit(0)->Enabled = false;

    // The session manager's request to store everything: saved, and the program goes on.
    w.commitData();
    TAlarmList onDisk;
    QCOMPARE(h.readFile(dir, onDisk).status, LoadStatus::Loaded);
    QVERIFY(!onDisk.at(0)->Enabled);
    QVERIFY(!w.isClosed());
    QCOMPARE(finished.count(), 0);

    w.state().alarms.edit(0)->Enabled = true;
    w.sessionEnding();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(h.readFile(dir, onDisk).status, LoadStatus::Loaded);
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
    MainWindowHarness h;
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
    w.saveAndRefresh();
    QCOMPARE(h.prompter.calls.size(), size_t(2));
    w.saveAndRefresh();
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
    MainWindowHarness h;
    TfrmMain &w = h.start();
    w.pmiRestoreClick();

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(w.btnHide, &enter);
    QCOMPARE(w.panelText(2), QStringLiteral("Hide from screen to taskbar"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w.btnHide, &leave);
    QCOMPARE(w.panelText(2), QString());
}

void TestStartup::fileNotReadWholeIsSaidOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("messages"); // the kinds of box at start, in order
    QTest::addColumn<int>("reminders");
    QTest::newRow("cut short") << QStringLiteral("cut") << QStringList{QStringLiteral("error")}
                               << 1;
    // The old words, as they have always come, and no second box: the copy lies beside it.
    QTest::newRow("wrong magic") << QStringLiteral("magic")
                                 << QStringList{QStringLiteral("message")} << 0;
    QTest::newRow("no permission")
        << QStringLiteral("mode 000") << QStringList{QStringLiteral("error")} << 0;
    // Said by the load, then by the save that may not replace it.
    QTest::newRow("named pipe") << QStringLiteral("fifo")
                                << QStringList{QStringLiteral("error"), QStringLiteral("error")}
                                << 0;
}

// A data file that does not load whole is never passed over in silence: one box names the file,
// why, and where it was kept (or that it was left alone), or, for a file that is no reminder file,
// says the old words; reloads after it say nothing more.
void TestStartup::fileNotReadWholeIsSaidOnce()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, messages);
    QFETCH(int, reminders);
    MainWindowHarness h;
    const QString dir = h.dataDirectory();
    const QString file = h.dataFile(dir);
    h.writeDescriptions(dir, {QStringLiteral("Dentist"), QStringLiteral("Taxes")});
    QByteArray bytes = readAll(file);
    if (kind == QLatin1String("cut")) {
        writeAll(file, bytes.left(bytes.size() - 10));
    } else if (kind == QLatin1String("magic")) {
        writeAll(file, bytes.replace("KSTN10", "KSTN99"));
    } else if (kind == QLatin1String("mode 000")) {
        if (::geteuid() == 0)
            QSKIP("root reads a file without permissions (the store test covers it as another "
                  "user)");
        QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions()));
    } else {
        QVERIFY(QFile::remove(file));
        QCOMPARE(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    }

    TfrmMain &w = h.start();
    QStringList kinds;
    for (const FakePrompter::Call &call : h.prompter.calls)
        kinds << call.kind;
    QCOMPARE(kinds, messages);
    QCOMPARE(w.state().alarms.Count(), reminders);
    const QString told = h.prompter.calls[0].text;
    const QString kept = w.state().store.lastBackup();
    if (kind == QLatin1String("magic")) {
        QCOMPARE(told, QStringLiteral("File kestrin.dat is bad or invalid!"));
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(readAll(kept), bytes);
    } else if (kind == QLatin1String("fifo")) {
        QVERIFY2(told.contains(file), qPrintable(told));
        QVERIFY2(told.contains(QLatin1String("named pipe")), qPrintable(told));
        QVERIFY(kept.isEmpty());
        struct stat st;
        QVERIFY(::lstat(QFile::encodeName(file).constData(), &st) == 0 && S_ISFIFO(st.st_mode));
    } else {
        QVERIFY2(told.contains(file), qPrintable(told));
        QVERIFY(!kept.isEmpty());
        QVERIFY2(told.contains(kept), qPrintable(told));
        QVERIFY(QFileInfo::exists(kept));
    }

    // The reloads say nothing more. A change that cannot be saved is told once, apart from the
    // start-up save's failure.
    const size_t before = h.prompter.calls.size();
    const size_t changeTold = kind == QLatin1String("fifo") ? 1 : 0;
    w.saveAndRefresh();
    w.RefreshListView();
    w.saveAndRefresh();
    QCOMPARE(h.prompter.calls.size(), before + changeTold);
    QCOMPARE(w.state().alarms.Count(), reminders);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
