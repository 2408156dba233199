// SPDX-License-Identifier: GPL-3.0-or-later
// Every window fits the screen it opens on, whatever the scale factor. The scale factor and the
// screens are fixed when the application starts, so each case runs this executable once more
// with its environment set: the offscreen platform with a screen of the case's size and
// QT_SCALE_FACTOR. The checks that run there are FitChecks; TestScreenFit starts them.
#include "app/helpwindow.h"
#include "dialogs/about.h"
#include "dialogs/alarm.h"
#include "dialogs/alarm_ev.h"
#include "dialogs/options.h"
#include "dialogs/repeat.h"
#include "mainwindowharness.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLayout>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>
#include <cstdio>
#include <functional>
#include <map>

using namespace kestrin;
using kestrin::test::MainWindowHarness;

namespace {

const char *const CaseVariable = "KESTRIN_SCREENFIT_CASE";

bool laidOutBy(const QLayout *layout, const QWidget *w)
{
    if (!layout)
        return false;
    if (layout->menuBar() == w)
        return true;
    for (int i = 0; i < layout->count(); ++i)
        if (layout->itemAt(i)->widget() == w || laidOutBy(layout->itemAt(i)->layout(), w))
            return true;
    return false;
}

// Each named control that the window placed itself (no layout did) and its place in its parent.
std::map<QString, QRect> placesOf(const QWidget *window)
{
    std::map<QString, QRect> places;
    const auto widgets = window->findChildren<QWidget *>();
    for (const QWidget *w : widgets) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("screenFit")) &&
            !w->objectName().startsWith(QLatin1String("qt_")) && w->window() == window &&
            !laidOutBy(w->parentWidget()->layout(), w))
            places[w->objectName()] = w->geometry();
    }
    return places;
}

// The named controls in focus order.
QStringList focusOrder(QWidget *window)
{
    QStringList order;
    for (QWidget *w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (!w->objectName().isEmpty() && w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
    return order;
}

bool fitsIn(const QSize &size, const QSize &room)
{
    return size.width() <= room.width() && size.height() <= room.height();
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Runs under the case's scale factor and screens.
class FitChecks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windows_data();
    void windows();
    void followsTheScreen();

private:
    // A window is shown, its size and controls compared with what they were as laid out.
    void checkShown(QWidget *window, const std::function<void()> &show);
};

void FitChecks::initTestCase()
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QStringList wanted = qEnvironmentVariable(CaseVariable).split(QLatin1Char(' '));
    QVERIFY2(wanted.size() == 3, "the case names its screen and scale factor");
    // The platform and Qt's scaling took the case's settings: the screen is smaller by the factor.
    const double scale = wanted.at(2).toDouble();
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize physical(wanted.at(0).toInt(), wanted.at(1).toInt());
    QVERIFY2(qAbs(screen->geometry().width() - physical.width() / scale) <= 1 &&
                 qAbs(screen->geometry().height() - physical.height() / scale) <= 1,
             qPrintable(QStringLiteral("screen %1 for %2x%3 at %4")
                            .arg(describe(screen->geometry()))
                            .arg(physical.width())
                            .arg(physical.height())
                            .arg(scale)));
}

void FitChecks::windows_data()
{
    QTest::addColumn<QString>("window");
    // What the window is at scale 1 on a large screen: its height, and its width at least.
    QTest::addColumn<QSize>("designed");
    QTest::newRow("main window") << QStringLiteral("main") << QSize(571, 301);
    QTest::newRow("editor") << QStringLiteral("editor") << QSize(359, 443);
    QTest::newRow("options") << QStringLiteral("options") << QSize(334, 188);
    QTest::newRow("about") << QStringLiteral("about") << QSize(237, 109);
    QTest::newRow("popup") << QStringLiteral("popup") << QSize(358, 230);
    QTest::newRow("help") << QStringLiteral("help") << QSize(560, 480);
    // Laid out by its own layouts: its size at scale 1 is whatever they make it.
    QTest::newRow("repeat") << QStringLiteral("repeat") << QSize();
}

void FitChecks::windows()
{
    QFETCH(QString, window);
    QFETCH(QSize, designed);
    MainWindowHarness f(MainWindowHarness::NoSweep);
    TfrmMain &main = f.start();
    AppState state;
    const bool atScaleOneOnLarge =
        qEnvironmentVariable(CaseVariable) == QLatin1String("3840 2160 1");

    if (window == QLatin1String("main")) {
        // The menu bar is the window's, above the designed client area.
        designed.rheight() += main.menuBar()->sizeHint().height();
        if (atScaleOneOnLarge)
            QCOMPARE(main.size(), designed);
        checkShown(&main, [&] { main.pmiRestoreClick(); });
        return;
    }
    f.window->pmiRestoreClick();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    std::unique_ptr<QWidget> owned;
    QWidget *w = nullptr;
    if (window == QLatin1String("editor")) {
        owned = std::make_unique<TfrmAlarm>(f.prompter, &main);
    } else if (window == QLatin1String("options")) {
        main.createOptionsDialog();
        w = main.optionsDialog();
    } else if (window == QLatin1String("about")) {
        owned = std::make_unique<TfrmAbout>(f.shell, &main);
    } else if (window == QLatin1String("popup")) {
        owned = std::make_unique<TfrmAlarmEvent>(state, &main);
    } else if (window == QLatin1String("repeat")) {
        auto repeat = std::make_unique<TfrmRepeat>(f.prompter, &main);
        repeat->setRepeat(std::nullopt, FreqWeekly, true, {}, QDate(2001, 3, 15), QTime(9, 0),
                          {15, 60});
        owned = std::move(repeat);
    }
    if (owned)
        w = owned.get();

    if (window == QLatin1String("help")) {
        showHelpTopic(&main, HelpFrontPage);
        QWidget *help = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("HelpWindow"))
                help = top;
        QVERIFY(help);
        QVERIFY(QTest::qWaitForWindowExposed(help));
        const QRect area = help->screen()->availableGeometry();
        QVERIFY2(
            area.contains(help->frameGeometry()),
            qPrintable(describe(help->frameGeometry()) + QStringLiteral(" on ") + describe(area)));
        const QMargins frame = help->windowHandle()->frameMargins();
        // It can be resized, so it only becomes small enough to fit.
        QCOMPARE(help->size(), designed.boundedTo(area.size().shrunkBy(frame)));
        help->close();
        return;
    }

    QVERIFY(w);
    if (atScaleOneOnLarge && designed.isValid()) {
        QCOMPARE(w->height(), designed.height());
        QVERIFY(w->width() >= designed.width());
    }
    checkShown(w, [w] { w->show(); });
    w->hide();
}

void FitChecks::checkShown(QWidget *window, const std::function<void()> &show)
{
    const QSize designed = window->size();
    const auto places = placesOf(window);
    const QStringList order = focusOrder(window);

    show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    const QRect area = window->screen()->availableGeometry();
    QVERIFY2(
        area.contains(window->frameGeometry()),
        qPrintable(describe(window->frameGeometry()) + QStringLiteral(" on ") + describe(area)));

    // The controls are those laid out, where they were laid out, in the same focus order.
    QString moved;
    for (const auto &[name, place] : placesOf(window))
        if (!places.count(name) || places.at(name) != place)
            moved += QStringLiteral(" %1 at %2").arg(name, describe(place));
    QVERIFY2(moved.isEmpty() && placesOf(window).size() == places.size(), qPrintable(moved));
    QCOMPARE(focusOrder(window), order);

    auto *scroll = window->findChild<QScrollArea *>(QStringLiteral("screenFitArea"));
    const QMargins frame = window->windowHandle()->frameMargins();
    if (fitsIn(designed.grownBy(frame), area.size())) {
        QCOMPARE(window->size(), designed);
        QVERIFY2(!scroll, "nothing changes where the window fits");
        return;
    }
    QVERIFY2(scroll, "a window that does not fit scrolls");
    QVERIFY(window->width() < designed.width() || window->height() < designed.height());
    QVERIFY(scroll->verticalScrollBar()->isVisible() || scroll->horizontalScrollBar()->isVisible());

    // Each control can be scrolled into view whole, and the keyboard brings each one it reaches
    // (of a text box, the part with the cursor).
    const QRect view = scroll->viewport()->rect();
    auto inView = [&](QWidget *w) {
        const QRect r(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        return fitsIn(r.size(), view.size()) ? view.contains(r) : view.intersects(r);
    };
    for (QWidget *w : scroll->widget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        const QRect r = w->geometry();
        scroll->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1,
                              r.height() / 2 + 1);
        QVERIFY2(inView(w), qPrintable(w->objectName()));
    }
    scroll->verticalScrollBar()->setValue(0);
    scroll->horizontalScrollBar()->setValue(0);
    QApplication::setActiveWindow(window);
    if (QTest::qWaitForWindowActive(window)) {
        for (int i = 0; i < order.size() + 2; ++i) {
            QWidget *focused = QApplication::focusWidget();
            if (!focused)
                break;
            QTest::keyClick(focused, Qt::Key_Tab);
            if (QWidget *now = QApplication::focusWidget(); now && scroll->isAncestorOf(now))
                QVERIFY2(view.intersects(
                             QRect(now->mapTo(scroll->viewport(), QPoint(0, 0)), now->size())),
                         qPrintable(now->objectName()));
        }
    }
}

// Moved to a screen where it does not fit, the editor scrolls; back where it fits, it is as
// designed again.
void FitChecks::followsTheScreen()
{
    const auto screens = QGuiApplication::screens();
    if (screens.size() < 2)
        QSKIP("one screen only in this case");
    QScreen *large = screens.at(0);
    QScreen *small = screens.at(1);
    test::TempHome home;
    test::FakePrompter prompter;
    TfrmAlarm editor(prompter);
    const QSize designed = editor.size();
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    QCOMPARE(editor.screen(), large);
    QCOMPARE(editor.size(), designed);

    editor.windowHandle()->setScreen(small);
    editor.move(small->availableGeometry().topLeft());
    QTRY_COMPARE(editor.screen(), small);
    QTRY_VERIFY(editor.height() < designed.height());
    QVERIFY(small->availableGeometry().contains(editor.frameGeometry()));
    auto *scroll = editor.findChild<QScrollArea *>(QStringLiteral("screenFitArea"));
    QVERIFY(scroll);
    QTRY_VERIFY(scroll->verticalScrollBar()->isVisible());

    editor.windowHandle()->setScreen(large);
    editor.move(large->availableGeometry().topLeft() + QPoint(20, 20));
    QTRY_COMPARE(editor.size(), designed);
    QVERIFY(large->availableGeometry().contains(editor.frameGeometry()));
    QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
}

// Starts FitChecks once per case.
class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void cases_data();
    void cases();
};

void TestScreenFit::cases_data()
{
    QTest::addColumn<QString>("screens"); // "W H" for each screen, the primary first
    QTest::addColumn<QString>("scale");
    for (const char *scale : {"1", "1.5", "2"}) {
        QTest::addRow("1280x800 at %s", scale) << QStringLiteral("1280 800") << scale;
        QTest::addRow("3840x2160 at %s", scale) << QStringLiteral("3840 2160") << scale;
    }
    // Where even the main window scrolls, both ways.
    QTest::addRow("1280x800 at 3") << QStringLiteral("1280 800") << QStringLiteral("3");
    QTest::addRow("3840x2160 beside 1280x800 at 2")
        << QStringLiteral("3840 2160 1280 800") << QStringLiteral("2");
}

void TestScreenFit::cases()
{
    QFETCH(QString, screens);
    QFETCH(QString, scale);
    const QStringList sizes = screens.split(QLatin1Char(' '));
    QJsonArray list;
    int x = 0;
    for (int i = 0; i + 1 < sizes.size(); i += 2) {
        const int width = sizes.at(i).toInt();
        list.append(QJsonObject{{QStringLiteral("name"), QStringLiteral("screen%1").arg(i / 2)},
                                {QStringLiteral("x"), x},
                                {QStringLiteral("y"), 0},
                                {QStringLiteral("width"), width},
                                {QStringLiteral("height"), sizes.at(i + 1).toInt()},
                                {QStringLiteral("logicalDpi"), 96}});
        x += width;
    }
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("screens"), list}}).toJson());
    file.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                             "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_FONT_DPI", "QT_USE_PHYSICAL_DPI"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    env.insert(QLatin1String(CaseVariable),
               sizes.at(0) + QLatin1Char(' ') + sizes.at(1) + QLatin1Char(' ') + scale);
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted());
    const bool finished = child.waitForFinished(90000);
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (!finished)
        child.kill();
    const bool passed =
        finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    if (!passed)
        std::fputs(qPrintable(output), stderr);
    QVERIFY2(passed, "the checks under this case's screens and scale factor fail (output above)");
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet(CaseVariable)) {
        QApplication app(argc, argv);
        FitChecks checks;
        return QTest::qExec(&checks, argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
