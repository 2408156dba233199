// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the start-up, tray and failure tests share: a main window built on fakes in a temporary
// home, with the settings file, the data file and the tray's presence under the test's control.

#include "app/alarmlistmodel.h"
#include "app/alarmlistview.h"
#include "app/mainwindow.h"
#include "app/menus.h"
#include "app/trayicon.h"
#include "desktop/localinstanceguard.h"
#include "dialogs/options.h"
#include "platform/autostart.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "reminders.h"
#include "store/datafile.h"
#include "store/reminderstore.h"
#include "testsupport.h"
#include "widgets/aolbutton.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTest>
#include <memory>

namespace kestrin::test {

// Builds a main window for tests on fake services, with a fixed US English locale and year so that
// data files read and write alike on differing machines. A test first prepares settings or a data
// file, then calls start(), which hands the window pointers to the harness's own fakes. Afterwards
// it reads the settings and the data file back through the same backend and format.
inline QLocale pinnedLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// Writing and reading back both use this format, so the two sides agree on it whatever the
// machine's locale.
inline DataFileFormat pinnedFormat()
{
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(pinnedLocale());
    format.codePage = codePageForLocale(pinnedLocale());
    format.currentYear = 2001;
    return format;
}

// The popup text is derived from the description: "Tea" gives "Text of Tea", daily at 9:00 from 20
// March 2001.
inline std::unique_ptr<TAlarmInfo> makeAlarm(const QString &description, bool enabled = true)
{
    return newReminder({.description = description,
                        .at = QTime(9, 0),
                        .start = QDate(2001, 3, 20),
                        .frequency = FreqDaily,
                        .enabled = enabled,
                        .popupText = QStringLiteral("Text of ") + description});
}

struct StartupHarness
{
    StartupHarness()
        : registry(home.configHome() + QStringLiteral("/kestrin/registry.reg")),
          autostart(createAutostart())
    {
        // The default is process-wide and reaches only QLocale objects made later, so it is set
        // before start() builds the window.
        QLocale::setDefault(pinnedLocale());
        services.clock = &clock;
        services.registry = &registry;
        services.prompter = &prompter;
        services.sound = &sound;
        services.shell = &shell;
        services.autostart = autostart.get();
        services.executablePath = QStringLiteral("/usr/bin/kestrin");
        services.defaultDataDirectory = defaultDataDirectory();
        // Reads the flag at each call, so a test can change it after start(). The captured pointer
        // ties the harness to its address.
        services.trayAvailable = [this] {
            return trayAvailable;
        };
    }

    QString defaultDataDirectory() const { return home.dataHome() + QStringLiteral("/kestrin/"); }
    QString dataFile(const QString &directory) const
    {
        // No separator is added: directory must end in a slash, as defaultDataDirectory() does.
        return directory + QLatin1String(ReminderStore::FileName);
    }

    // Writes a data file with the given reminders into directory.
    void writeDataFile(const QString &directory, std::initializer_list<QString> descriptions,
                       bool enabled = true)
    {
        QDir().mkpath(directory);
        TAlarmList list;
        for (const QString &d : descriptions)
            addAlarm(list, makeAlarm(d, enabled));
        QFile file(dataFile(directory));
        // On failure this returns from the helper only; the calling test runs on.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(SerializeAlarms(list, pinnedFormat()));
    }

    // What the data file in directory holds; status Missing when there is none.
    LoadOutcome readDataFile(const QString &directory, TAlarmList &list) const
    {
        ReminderStore store(directory, pinnedFormat());
        return store.LoadAlarms(list);
    }

    std::optional<RegValue> setting(const QString &name)
    {
        bool ok = false;
        return registry.readValue(RegRoot::LocalMachine, SettingsKey, name, ok);
    }

    TfrmMain &start()
    {
        // On a second call the new window is built before the old one is destroyed, and earlier
        // references then dangle.
        window = std::make_unique<TfrmMain>(services);
        return *window;
    }

    // Declared before registry, whose path is built from it.
    TempHome home;
    FakeClock clock;
    RegFileBackend registry;
    FakePrompter prompter;
    FakeSoundPlayer sound;
    FakeShell shell;
    std::unique_ptr<Autostart> autostart;
    bool trayAvailable = true;
    Services services;
    // Declared last so that it is destroyed first, while the services it was given still exist.
    std::unique_ptr<TfrmMain> window;
};

} // namespace kestrin::test
