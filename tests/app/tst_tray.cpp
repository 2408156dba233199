// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon and the main window's two states: Hide, Restore, and desktops with no tray or
// with a tray that reports no double clicks.

#include "app/alarmlistmodel.h"
#include "app/alarmlistview.h"
#include "app/menus.h"
#include "app/trayicon.h"
#include "mainwindowharness.h"
#include "widgets/aolbutton.h"
#include "widgets/appicon.h"

#include <QAction>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

using namespace kestrin;
using namespace kestrin::test;

class TestTray : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Set before any test builds a window, so that texts and formats do not follow the machine's
    // own locale.
    void initTestCase() { QLocale::setDefault(pinnedLocale()); }
    void iconHasItsTip();
    void clicksOnTheIcon_data();
    void clicksOnTheIcon();
    void trayThatAppearsLaterIsUsed();
    void restoreAndHideSwitchStates_data();
    void restoreAndHideSwitchStates();
    void restoreAndHideTwiceChangeNothing();
    void withoutTrayTheWindowShowsAndHideMinimizes();
};

void TestTray::iconHasItsTip()
{
    QMenu menu;
    // The function answers whether the desktop has a tray. Answering here makes the test
    // independent of the machine, but the icon still appears only after setEnabled(true).
    TrayIcon tray(appIcon(), &menu, [] { return true; });
    QCOMPARE(tray.tip(), QStringLiteral("Your Reminder"));
    QVERIFY(!tray.isPresent());
    tray.setEnabled(true);
    QVERIFY(tray.isPresent());
    tray.setEnabled(false);
    QVERIFY(!tray.isPresent());
}

void TestTray::clicksOnTheIcon_data()
{
    QTest::addColumn<bool>("reportsDoubleClick");
    // The activations in the order they arrive, kept as plain ints and cast back to
    // ActivationReason when they are replayed.
    QTest::addColumn<QList<int>>("reasons");
    QTest::addColumn<bool>("restores");
    QTest::addColumn<bool>("opensMenu");
    const int trigger = QSystemTrayIcon::Trigger, dbl = QSystemTrayIcon::DoubleClick,
              context = QSystemTrayIcon::Context;
    QTest::newRow("left click") << true << QList<int>{trigger} << false << true;
    // A double click arrives as a Trigger followed by a DoubleClick. The first on its own would
    // open the menu, so the second has to call that off as well as restore.
    QTest::newRow("double click") << true << QList<int>{trigger, dbl} << true << false;
    QTest::newRow("right click") << true << QList<int>{context} << false << true;
    // A StatusNotifierItem host: one activation per left click, its own menu on the right.
    QTest::newRow("left click, no double clicks") << false << QList<int>{trigger} << true << false;
    // The host shows its own menu here, so ours must stay shut and nothing is restored.
    QTest::newRow("right click, no double clicks")
        << false << QList<int>{context} << false << false;
}

void TestTray::clicksOnTheIcon()
{
    QFETCH(bool, reportsDoubleClick);
    QFETCH(QList<int>, reasons);
    QFETCH(bool, restores);
    QFETCH(bool, opensMenu);
    QMenu menu;
    menu.addAction(QStringLiteral("&Restore"));
    TrayIcon tray(appIcon(), &menu, [] { return true; });
    tray.setReportsDoubleClick(reportsDoubleClick);
    tray.setEnabled(true);
    QSignalSpy restore(&tray, &TrayIcon::restoreRequested);

    // The event loop does not run between the activations, so a Trigger and its DoubleClick fall
    // within one double-click interval.
    for (int reason : reasons)
        tray.activate(QSystemTrayIcon::ActivationReason(reason));

    // Past the double-click interval, by when a delayed menu has opened.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QCOMPARE(restore.count(), restores ? 1 : 0);
    QCOMPARE(menu.isVisible(), opensMenu);
    menu.hide();
}

void TestTray::trayThatAppearsLaterIsUsed()
{
    QMenu menu;
    bool available = false;
    // Captured by reference, so that the later change of the flag is seen when the icon looks
    // again.
    TrayIcon tray(appIcon(), &menu, [&] { return available; });
    QSignalSpy appeared(&tray, &TrayIcon::trayAppeared);
    tray.setEnabled(true);
    QVERIFY(!tray.isPresent());

    available = true;
    tray.lookAgain(); // as when the tray announces itself
    // Presence may need a turn of the event loop after lookAgain(), hence the retrying check.
    QTRY_VERIFY(tray.isPresent());
    QCOMPARE(appeared.count(), 1);
}

void TestTray::restoreAndHideSwitchStates_data()
{
    QTest::addColumn<QString>("restoreBy");
    // This name matches neither comparison in the test's restore function and takes its last
    // branch. A further way to restore needs a branch of its own there, or it would run as a
    // double click.
    QTest::newRow("double click") << QStringLiteral("double click");
    QTest::newRow("tray menu") << QStringLiteral("pmiRestore");
    QTest::newRow("left click, no double clicks") << QStringLiteral("sni click");
}

void TestTray::restoreAndHideSwitchStates()
{
    QFETCH(QString, restoreBy);
    MainWindowHarness h;
    // Two reminders, so that row 1 exists to be selected later.
    h.writeDescriptions(h.dataDirectory(), {QStringLiteral("Dentist"), QStringLiteral("Taxes")});
    TfrmMain &w = h.start();
    QVERIFY(!w.isVisible());
    QVERIFY(w.tray().isPresent());

    const auto restore = [&] {
        if (restoreBy == QLatin1String("pmiRestore")) {
            w.menus().item(restoreBy)->trigger();
        } else if (restoreBy == QLatin1String("sni click")) {
            // Without double clicks to wait for, a single Trigger must restore at once; the checks
            // after restore() do not wait.
            w.tray().setReportsDoubleClick(false);
            w.tray().activate(QSystemTrayIcon::Trigger);
        } else {
            w.tray().activate(QSystemTrayIcon::Trigger);
            w.tray().activate(QSystemTrayIcon::DoubleClick);
        }
    };

    restore();
    QVERIFY(w.isVisible());
    QVERIFY2(!w.tray().isPresent(), "the icon goes while the window is shown");
    // The area without panels. The distance compared below is the sum of the offsets across and
    // down: 3 and 5 make 8 and pass, 5 and 4 make 9 and fail.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Within the width of a frame the desktop adds only once the window is shown.
    QVERIFY2((w.frameGeometry().center() - screen.center()).manhattanLength() <= 8,
             "shown the first time at the centre of the screen");

    // Moved by the user, a row selected: both come back as they were.
    w.move(40, 50);
    // Read back instead of assuming 40, 50, as a window manager may place the window elsewhere.
    const QPoint where = w.pos();
    w.ListViewAlarm->setCurrentIndex(w.model().index(1, 0));
    QCOMPARE(w.selectedRow(), 1);

    // Clicks the real button, so its connection is tested too; the other tests call btnHideClick()
    // directly.
    QTest::mouseClick(w.btnHide, Qt::LeftButton);
    QVERIFY(!w.isVisible());
    QVERIFY(w.tray().isPresent());
    // Hiding must not count as closing.
    QVERIFY(!w.isClosed());

    restore();
    QVERIFY(w.isVisible());
    QVERIFY(!w.tray().isPresent());
    QCOMPARE(w.pos(), where);
    QCOMPARE(w.selectedRow(), 1);
    QCOMPARE(w.state().alarms.Count(), 2);
}

void TestTray::restoreAndHideTwiceChangeNothing()
{
    MainWindowHarness h;
    TfrmMain &w = h.start();
    // The window starts hidden in the tray, so this is already the second hide and must leave
    // everything as it was.
    w.btnHideClick();
    QVERIFY(!w.isVisible());
    QVERIFY(w.tray().isPresent());
    QVERIFY(w.tray().isEnabled());

    w.pmiRestoreClick();
    // Taken after the first restore; the second must neither centre the window again nor move it.
    const QPoint where = w.pos();
    w.pmiRestoreClick();
    QVERIFY(w.isVisible());
    QVERIFY(!w.tray().isPresent());
    QCOMPARE(w.pos(), where);
}

void TestTray::withoutTrayTheWindowShowsAndHideMinimizes()
{
    MainWindowHarness h;
    // Set before start(), which decides by it whether the window begins hidden or shown.
    h.trayAvailable = false;
    TfrmMain &w = h.start();

    QVERIFY2(w.isVisible(), "with no tray the window is the only way in");
    QVERIFY(!w.tray().isPresent());
    QVERIFY(!w.tray().isEnabled());

    // Hidden with no tray icon, the window could not be reached again, so Hide has to minimize it.
    w.btnHideClick();
    QVERIFY(w.isMinimized());
    QVERIFY(!w.tray().isPresent());

    // A tray turns up (its host started late): the minimized window goes to it.
    h.trayAvailable = true;
    w.tray().lookAgain();
    QTRY_VERIFY(w.tray().isPresent());
    // Qt counts a minimized window as visible, so this proves that it was really hidden and not
    // left minimized beside the new icon.
    QVERIFY(!w.isVisible());

    w.pmiRestoreClick();
    QVERIFY(w.isVisible());
    // The window was minimized when it went to the tray. Restoring has to clear that state as
    // well, or it would come back as a minimized window.
    QVERIFY(!w.isMinimized());
    QVERIFY(!w.tray().isPresent());
}

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
