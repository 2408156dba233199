// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Outside services for benchmarks that run the real main window: a fixed clock and services that
// do nothing, so only the program's own work is measured.

#include "app/services.h"
#include "desktop/prompter.h"
#include "desktop/shell.h"
#include "desktop/soundplayer.h"
#include "platform/clock.h"
#include "platform/regfilebackend.h"

#include <QDateTime>

namespace kestrin::bench {

class FixedClock final : public Clock
{
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 6, 1), QTime(10, 0, 30)); }
};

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

// Every service the main window takes, over a settings file in home; the window shows at start
// when there is no tray and stays hidden with one.
struct BenchServices
{
    FixedClock clock;
    RegFileBackend registry;
    QuietPrompter prompter;
    SilentSound sound;
    NoShell shell;
    Services services;

    BenchServices(const QString &home, const QString &dataDirectory, bool tray)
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

} // namespace kestrin::bench
