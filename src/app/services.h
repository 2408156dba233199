// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace kestrin {

class Clock;
class RegistryBackend;
class Prompter;
class SoundPlayer;
class Shell;
class Autostart;
class InstanceGuard;
class AlarmPresenter;
class Notifier;
class SleepWatcher;
class DesktopBus;
class SecretStore;

// The outside services the main window works with. Production fills it with the real ones;
// tests with fakes. Not owned.
struct Services
{
    Clock *clock = nullptr;
    RegistryBackend *registry = nullptr;
    Prompter *prompter = nullptr;
    SoundPlayer *sound = nullptr;
    Shell *shell = nullptr;
    Autostart *autostart = nullptr;
    InstanceGuard *guard = nullptr;
    // Tells when the machine wakes, so missed minutes are caught up at once; null: at the next
    // tick.
    SleepWatcher *sleep = nullptr;
    QString executablePath;       // the program's own file, for the log-on entry
    QString defaultDataDirectory; // with its trailing separator
    // Presents due reminders; null: the real popup.
    AlarmPresenter *presenter = nullptr;
    // The desktop's notifications, sent with each popup that comes by itself; null: none.
    Notifier *notifier = nullptr;
    // Whether the desktop has a tray now; empty: ask the system.
    std::function<bool()> trayAvailable;
    // The file dialog of Import (save false) and Export (save true): the chosen file's full path,
    // or nothing when the user cancels; empty: the system's file dialog.
    std::function<std::optional<QString>(QWidget *owner, const QString &title,
                                         const QString &filter, bool save)>
        chooseFile;
    // The desktop's message buses, for what the tray asks of them; null: none.
    const DesktopBus *bus = nullptr;
    // The desktop's store of secrets, for the sync password; null: asked for once per run.
    SecretStore *secrets = nullptr;
    // Asks for the sync password; empty: a dialog.
    std::function<std::optional<QString>(const QString &prompt)> askPassword;
    // Told of each reminder presented as it falls due (not previews); empty: nobody is.
    std::function<void(const QString &description)> reminderDue;
};

} // namespace kestrin
