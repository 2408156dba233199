// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Stand-ins that do nothing and keep nothing, for benchmarks: only the program's own work is
// measured, and nothing grows over a long run. Tests that check what was asked use the
// recording fakes of testsupport.h instead.

#include "app/services.h"
#include "desktop/prompter.h"
#include "desktop/shell.h"
#include "desktop/soundplayer.h"
#include "platform/regfilebackend.h"
#include "scheduler/alarmpresenter.h"
#include "testsupport.h"

#include <QDateTime>

namespace kestrin::test {

// Keeps every reminder: the start-up sweep is answered No, and nothing else asks.
class QuietPrompter final : public Prompter
{
public:
    void message(QWidget *, const QString &) override {}
    Answer confirm(QWidget *, const QString &) override { return Answer::No; }
    Answer warningYesNo(QWidget *, const QString &) override { return Answer::No; }
    void error(QWidget *, const QString &) override {}
    Answer failure(QWidget *, const QString &) override { return Answer::Yes; }
};

class SilentSound final : public SoundPlayer
{
public:
    void playFile(const QString &, bool) override {}
    void playAlert() override {}
    void stop() override {}
};

class NoShell final : public Shell
{
public:
    void open(const QString &) override {}
    bool openUrl(const QString &) override { return true; }
};

// Popups that the user closes at once; counts them.
class ClosingPresenter final : public AlarmPresenter
{
public:
    void ShowAlarm(int, bool) override { ++shown; }
    bool ShowRemindAgain(int, bool) override { return false; }
    void showCopy(const TAlarmInfo &) override { ++shown; }
    void ShowWarning(int, int, const QDateTime &) override { ++shown; }
    int shown = 0;
};

// A change to the list that is neither saved nor shown.
class NoChanges final : public ListChanges
{
public:
    void saveAndRefresh() override {}
};

// Every service the main window takes, over a settings file in home, on a clock that stands
// still; the window shows at start when there is no tray and stays hidden with one.
struct QuietServices
{
    FakeClock clock{QDateTime(QDate(2026, 6, 1), QTime(10, 0, 30))};
    RegFileBackend registry;
    QuietPrompter prompter;
    SilentSound sound;
    NoShell shell;
    Services services;

    QuietServices(const QString &home, const QString &dataDirectory, bool tray)
        : registry(home + QStringLiteral("/registry.reg"))
    {
        services.clock = &clock;
        services.registry = &registry;
        services.prompter = &prompter;
        services.sound = &sound;
        services.shell = &shell;
        services.defaultDataDirectory = dataDirectory;
        services.trayAvailable = [tray] {
            return tray;
        };
    }
};

} // namespace kestrin::test
