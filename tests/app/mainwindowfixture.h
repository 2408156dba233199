// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/mainwindow.h"
#include "app/services.h"
#include "platform/autostart_xdg.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "store/codepage.h"
#include "store/reminderstore.h"
#include "testsupport.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <memory>
#include <vector>

namespace kestrin::test {

// The main window over a temporary home: its data file, settings file and log-on entry, with
// every outside service faked. The obsolete sweep is off, so start-up asks nothing.
struct MainWindowFixture
{
    TempHome home;
    FakeClock clock{QDateTime(QDate(2001, 3, 15), QTime(10, 30))};
    RegFileBackend registry{home.configHome() + QStringLiteral("/kestrin/registry.reg")};
    FakePrompter prompter;
    FakeSoundPlayer sound;
    FakeShell shell;
    XdgAutostart autostart{home.configHome() + QStringLiteral("/autostart/kestrin.desktop")};
    Services services;
    std::unique_ptr<TfrmMain> frm;

    MainWindowFixture()
    {
        RegWriteInteger(registry, RegRoot::LocalMachine, SettingsKey,
                        QStringLiteral("ObsoleteWarn"), 0);
        services.clock = &clock;
        services.registry = &registry;
        services.prompter = &prompter;
        services.sound = &sound;
        services.shell = &shell;
        services.autostart = &autostart;
        services.executablePath = QStringLiteral("/usr/bin/kestrin");
        services.defaultDataDirectory = dataDirectory();
        services.trayAvailable = [] {
            return true;
        };
    }

    QString dataDirectory() const { return home.dataHome() + QStringLiteral("/kestrin/"); }

    // The store as the window reads and writes it.
    ReminderStore store() const
    {
        DataFileFormat format;
        format.regional = RegionalSettings::fromLocale(QLocale());
        format.codePage = codePageForLocale(QLocale());
        format.currentYear = clock.now().date().year();
        return ReminderStore(dataDirectory(), format);
    }

    void writeFile(const std::vector<TAlarmInfo> &alarms) const
    {
        QDir().mkpath(dataDirectory());
        TAlarmList list;
        for (const TAlarmInfo &a : alarms)
            addAlarm(list, std::make_unique<TAlarmInfo>(a));
        QVERIFY(store().SaveAlarms(list).ok);
    }

    // What the data file holds now.
    std::vector<TAlarmInfo> readFile() const
    {
        TAlarmList list;
        ReminderStore s = store();
        s.LoadAlarms(list);
        std::vector<TAlarmInfo> out;
        for (int i = 0; i < list.Count(); ++i)
            out.push_back(*list.at(i));
        return out;
    }

    TfrmMain &start()
    {
        frm = std::make_unique<TfrmMain>(services);
        return *frm;
    }

    // Starts the window and shows it, as Restore does.
    TfrmMain &startShown()
    {
        start();
        frm->pmiRestoreClick();
        if (!QTest::qWaitForWindowExposed(frm.get()))
            qWarning("main window not exposed");
        return *frm;
    }

    // Shown and active, so the window's shortcuts are live.
    TfrmMain &startActive()
    {
        startShown();
        QApplication::setActiveWindow(frm.get());
        if (!QTest::qWaitForWindowActive(frm.get()))
            qWarning("main window not active");
        return *frm;
    }
};

} // namespace kestrin::test
