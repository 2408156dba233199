// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window over a temporary home, with every outside service faked: its data file, its
// settings file, its log-on entry and the tray's presence are the test's to set.

#include "app/mainwindow.h"
#include "app/services.h"
#include "platform/autostart.h"
#include "platform/regfilebackend.h"
#include "platform/regtools.h"
#include "recordingpresenter.h"
#include "reminders.h"
#include "store/datafile.h"
#include "store/reminderstore.h"
#include "testsupport.h"

#include <QTest>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

namespace kestrin::test {

struct MainWindowHarness
{
    // Whether the obsolete sweep may ask at start. Without it a test's reminders long past are
    // kept without a question; with it the settings start empty, as at a first start.
    enum Sweep
    {
        SweepAtStart,
        NoSweep,
    };

    explicit MainWindowHarness(Sweep sweep = SweepAtStart);

    // The default data folder, with its trailing separator.
    QString dataDirectory() const;
    QString dataFile(const QString &directory = {}) const;

    // The data file's format as the window reads and writes it: the default locale's, in the
    // clock's year.
    DataFileFormat format() const;
    ReminderStore store(const QString &directory = {}) const;

    // Writes these reminders as the data file of directory (the default folder when empty).
    void writeFile(const std::vector<TAlarmInfo> &alarms, const QString &directory = {}) const;
    // Writes reminders made by dailyAtNine, one for each description, in the pinned format.
    void writeDescriptions(const QString &directory, std::initializer_list<QString> descriptions,
                           bool enabled = true) const;
    // What the data file of directory holds now.
    std::vector<TAlarmInfo> readFile(const QString &directory = {}) const;
    // Reads the data file of directory into list; status Missing when there is none.
    LoadOutcome readFile(const QString &directory, TAlarmList &list) const;

    // A value of the program's settings key; none when it is not set.
    std::optional<RegValue> setting(const QString &name);

    // Builds the window, which starts as the program does.
    TfrmMain &start();
    // Starts the window and shows it, as Restore does.
    TfrmMain &startShown();
    // Shown and active, so the window's shortcuts are live.
    TfrmMain &startActive();
    // Presents due reminders through presenter instead of real popups, from the next start.
    void recordPresentations();

    TempHome home;
    FakeClock clock{QDateTime(QDate(2001, 3, 15), QTime(10, 30))};
    RegFileBackend registry;
    FakePrompter prompter;
    FakeSoundPlayer sound;
    FakeShell shell;
    std::unique_ptr<Autostart> autostart;
    RecordingPresenter presenter;
    // Whether the desktop has a tray now.
    bool trayAvailable = true;
    Services services;
    std::unique_ptr<TfrmMain> window;
};

} // namespace kestrin::test
