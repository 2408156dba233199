// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopbus.h"
#include "desktop/sleepwatcher.h"

#include <QDBusConnection>

namespace kestrin {

namespace {

// logind announces sleep on the system bus: PrepareForSleep(true) before, (false) after waking.
class LogindSleepWatcher final : public SleepWatcher
{
    Q_OBJECT
public:
    // QDBusConnection is a handle to a shared connection, so a copy is enough. Without a connected
    // bus nothing is subscribed and the watcher stays silent. SLOT looks the slot up by its text
    // at run time, so its name and bool parameter must match the declaration below.
    explicit LogindSleepWatcher(QDBusConnection bus)
    {
        if (bus.isConnected())
            bus.connect(QStringLiteral("org.freedesktop.login1"),
                        QStringLiteral("/org/freedesktop/login1"),
                        QStringLiteral("org.freedesktop.login1.Manager"),
                        QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    }

private Q_SLOTS:
    void prepareForSleep(bool sleeping)
    {
        // Only the false signal means the machine is awake again.
        if (!sleeping)
            notifyResumed();
    }
};

} // namespace

std::unique_ptr<SleepWatcher> createSleepWatcher(const DesktopBus &bus)
{
    return std::make_unique<LogindSleepWatcher>(bus.system());
}

} // namespace kestrin

#include "sleepwatcher_dbus.moc"
