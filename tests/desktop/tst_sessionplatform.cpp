// SPDX-License-Identifier: GPL-3.0-or-later
// The platform the program asks Qt for, decided from the environment and the command line before
// the application object exists.

#include "desktop/sessionplatform.h"
#include "desktop/x11display.h"

#include <QTest>

using namespace kestrin;

// Feeds sessionPlatform a table of environments and command lines and compares the platform name
// it gives back; an empty name leaves the choice to Qt. A lambda stands in for the display probe,
// so the table needs no X server and can also check whether the probe was asked. Further cases
// check how ApplicationArguments works a chosen name into argc and argv, and that
// x11DisplayReachable answers false where no display can be reached.
class TestSessionPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data();
    void choice();
    void argumentsCarryThePlatform();
    void noServerIsNoDisplay();
};

namespace {

// "NAME=value;NAME=value"; a name without "=" is set and empty.
QProcessEnvironment environmentOf(const QString &assignments)
{
    // Starts out empty, not as a copy of the process environment, so the machine's own DISPLAY or
    // QT_QPA_PLATFORM cannot sway a row.
    QProcessEnvironment environment;
    for (const QString &entry : assignments.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype eq = entry.indexOf(u'=');
        // Splits at the first "=", so a value may hold further ones. "DISPLAY=" gives the name
        // "DISPLAY" with an empty value; "WAYLAND_DISPLAY" has no "=", so the whole entry is the
        // name. Both end up set but empty, which differs from a variable that is absent.
        environment.insert(eq < 0 ? entry : entry.left(eq), eq < 0 ? QString() : entry.mid(eq + 1));
    }
    return environment;
}

} // namespace

void TestSessionPlatform::choice_data()
{
    QTest::addColumn<QString>("environment");
    QTest::addColumn<QStringList>("arguments"); // after the program's name
    QTest::addColumn<bool>("reachable");        // what the display probe answers
    QTest::addColumn<QString>("expected");
    // True demands exactly one call of the probe, false demands none.
    QTest::addColumn<bool>("probed");

    const QString xwayland = QStringLiteral("WAYLAND_DISPLAY=wayland-1;DISPLAY=:1");
    const QString xcb = QStringLiteral("xcb");
    QTest::newRow("Wayland with XWayland") << xwayland << QStringList() << true << xcb << true;
    QTest::newRow("session type alone")
        << "XDG_SESSION_TYPE=wayland;DISPLAY=:0" << QStringList() << true << xcb << true;
    QTest::newRow("empty Wayland display still a Wayland session")
        << "WAYLAND_DISPLAY;DISPLAY=:1" << QStringList() << true << xcb << true;
    // Both options begin with "-platform", so matching by prefix would mistake them for the user's
    // own choice and give an empty name.
    QTest::newRow("other Qt options kept apart")
        << xwayland << QStringList{"-platformtheme", "gtk3", "-platformpluginpath", "/p"} << true
        << xcb << true;
    QTest::newRow("XWayland does not answer")
        << xwayland << QStringList() << false << QString() << true;
    // The probe would answer yes here, so only the absent DISPLAY can account for the empty
    // result.
    QTest::newRow("no XWayland") << "WAYLAND_DISPLAY=wayland-0;XDG_SESSION_TYPE=wayland"
                                 << QStringList() << true << QString() << false;
    QTest::newRow("empty DISPLAY")
        << "WAYLAND_DISPLAY=wayland-0;DISPLAY=" << QStringList() << true << QString() << false;
    // DISPLAY is set and would answer, but nothing marks a Wayland session, so Qt keeps the choice
    // and the probe stays unasked.
    QTest::newRow("X11 session") << "XDG_SESSION_TYPE=x11;DISPLAY=:0" << QStringList() << true
                                 << QString() << false;
    QTest::newRow("no display at all") << "" << QStringList() << true << QString() << false;
    QTest::newRow("user's QT_QPA_PLATFORM")
        << xwayland + ";QT_QPA_PLATFORM=wayland" << QStringList() << true << QString() << false;
    QTest::newRow("empty QT_QPA_PLATFORM counts for nothing")
        << xwayland + ";QT_QPA_PLATFORM=" << QStringList() << true << xcb << true;
    QTest::newRow("-platform") << xwayland << QStringList{"-platform", "wayland"} << true
                               << QString() << false;
    QTest::newRow("--platform") << xwayland << QStringList{"--platform", "wayland"} << true
                                << QString() << false;
    QTest::newRow("-platform without a name counts for nothing")
        << xwayland << QStringList{"-platform"} << true << xcb << true;
}

void TestSessionPlatform::choice()
{
    QFETCH(QString, environment);
    QFETCH(QStringList, arguments);
    QFETCH(bool, reachable);
    QFETCH(QString, expected);
    QFETCH(bool, probed);

    QStringList probes;
    // Recording the argument lets the final comparison check the display name handed over as well
    // as the number of calls.
    const auto probe = [&](const QString &display) {
        probes.append(display);
        return reachable;
    };
    const QProcessEnvironment env = environmentOf(environment);
    QCOMPARE(sessionPlatform(env, QStringList{"kestrin"} + arguments, probe), expected);
    // The probe connects to a display: it is asked only where the answer hangs on it.
    QCOMPARE(probes, probed ? QStringList{env.value(QStringLiteral("DISPLAY"))} : QStringList());
}

void TestSessionPlatform::argumentsCarryThePlatform()
{
    // Arrays rather than literals, because argv holds pointers to non-const char.
    char program[] = "kestrin";
    char option[] = "-style";
    char style[] = "fusion";
    char *argv[] = {program, option, style, nullptr};

    ApplicationArguments chosen(3, argv, QStringLiteral("xcb"));
    // The three given arguments plus "-platform" and its value.
    QCOMPARE(chosen.argc(), 5);
    QStringList seen;
    for (int i = 0; i < chosen.argc(); ++i)
        seen.append(QString::fromLocal8Bit(chosen.argv()[i]));
    // The pair goes straight after the program's name, ahead of the user's own options, whose
    // order is kept.
    QCOMPARE(seen, (QStringList{"kestrin", "-platform", "xcb", "-style", "fusion"}));
    // The closing null pointer moves along to index argc, here 5 instead of 3.
    QCOMPARE(chosen.argv()[5], nullptr);

    // An empty name adds nothing: count, order and closing null stay as they were given.
    ApplicationArguments left(3, argv, QString());
    QCOMPARE(left.argc(), 3);
    QCOMPARE(left.argv()[0], program);
    QCOMPARE(left.argv()[2], style);
    QCOMPARE(left.argv()[3], nullptr);
}

void TestSessionPlatform::noServerIsNoDisplay()
{
    // No server listens there: the program then stays with Qt's choice instead of failing.
    QVERIFY(!x11DisplayReachable(QStringLiteral(":65000")));
    // A name that is no display at all must end in the same plain false.
    QVERIFY(!x11DisplayReachable(QStringLiteral("not a display")));
}

// Creates only a QCoreApplication, so no platform plugin is loaded and the tests run without a
// display.
QTEST_GUILESS_MAIN(TestSessionPlatform)
#include "tst_sessionplatform.moc"
