// SPDX-License-Identifier: GPL-3.0-or-later
#include "mainwindowharness.h"

#include "store/codepage.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

namespace kestrin::test {

// home is declared before registry in the class, so its path is ready when the registry's file
// name is built.
MainWindowHarness::MainWindowHarness(Sweep sweep)
    : registry(home.configHome() + QStringLiteral("/kestrin/registry.reg")),
      autostart(createAutostart())
{
    // Written before any window exists, because the setting has to be in place when start() builds
    // one.
    if (sweep == NoSweep)
        RegWriteInteger(registry, RegRoot::LocalMachine, SettingsKey,
                        QStringLiteral("ObsoleteWarn"), 0);
    // services points at the harness's own members. window is declared last and so destroyed
    // first, while they still exist.
    services.clock = &clock;
    services.registry = &registry;
    services.prompter = &prompter;
    services.sound = &sound;
    services.shell = &shell;
    services.autostart = autostart.get();
    services.executablePath = QStringLiteral("/usr/bin/kestrin");
    services.defaultDataDirectory = dataDirectory();
    // Reads the member at each call, so a test can change trayAvailable while the window runs.
    services.trayAvailable = [this] {
        return trayAvailable;
    };
}

QString MainWindowHarness::dataDirectory() const
{
    return home.dataHome() + QStringLiteral("/kestrin/");
}

QString MainWindowHarness::dataFile(const QString &directory) const
{
    // The name is simply appended, so a directory passed in must end with a separator, as
    // dataDirectory() does.
    return (directory.isEmpty() ? dataDirectory() : directory) +
           QLatin1String(ReminderStore::FileName);
}

DataFileFormat MainWindowHarness::format() const
{
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(QLocale());
    format.codePage = codePageForLocale(QLocale());
    // The year comes from the fake clock, which starts in 2001, not from the day the test runs.
    format.currentYear = clock.now().date().year();
    return format;
}

ReminderStore MainWindowHarness::store(const QString &directory) const
{
    return ReminderStore(directory.isEmpty() ? dataDirectory() : directory, format());
}

void MainWindowHarness::writeFile(const std::vector<TAlarmInfo> &alarms,
                                  const QString &directory) const
{
    QDir().mkpath(directory.isEmpty() ? dataDirectory() : directory);
    TAlarmList list;
    for (const TAlarmInfo &a : alarms)
        addAlarm(list, std::make_unique<TAlarmInfo>(a));
    // A failed check returns from this helper only; the calling test is marked failed but runs on.
    QVERIFY(store(directory).SaveAlarms(list).ok);
}

void MainWindowHarness::writeDescriptions(const QString &directory,
                                          std::initializer_list<QString> descriptions,
                                          bool enabled) const
{
    QDir().mkpath(directory);
    TAlarmList list;
    for (const QString &d : descriptions)
        addAlarm(list, dailyAtNine(d, enabled));
    // Writes the bytes directly instead of through store(), so that pinnedFormat() and not
    // format() decides how they look.
    QFile file(dataFile(directory));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SerializeAlarms(list, pinnedFormat()));
}

std::vector<TAlarmInfo> MainWindowHarness::readFile(const QString &directory) const
{
    TAlarmList list;
    readFile(directory, list);
    // The list owns its items and releases them on return, so copies are handed out.
    std::vector<TAlarmInfo> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(*list.at(i));
    return out;
}

LoadOutcome MainWindowHarness::readFile(const QString &directory, TAlarmList &list) const
{
    return store(directory).LoadAlarms(list);
}

std::optional<RegValue> MainWindowHarness::setting(const QString &name)
{
    bool ok = false;
    return registry.readValue(RegRoot::LocalMachine, SettingsKey, name, ok);
}

TfrmMain &MainWindowHarness::start()
{
    window = std::make_unique<TfrmMain>(services);
    // The state belongs to the window, so the presenter has to be pointed at the new one after
    // each start.
    presenter.state = &window->state();
    return *window;
}

TfrmMain &MainWindowHarness::startShown()
{
    start();
    window->pmiRestoreClick();
    // Only a warning, since QVERIFY cannot be used in a function that returns a value.
    if (!QTest::qWaitForWindowExposed(window.get()))
        qWarning("main window not exposed");
    return *window;
}

TfrmMain &MainWindowHarness::startActive()
{
    // The window must be on screen before it can become active.
    startShown();
    QApplication::setActiveWindow(window.get());
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("main window not active");
    return *window;
}

void MainWindowHarness::recordPresentations()
{
    services.presenter = &presenter;
}

} // namespace kestrin::test
