// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/trayhost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QTimer>
#include <QVariant>

namespace kestrin {

bool trayReportsDoubleClick()
{
    // Qt uses a StatusNotifierItem whenever a host is registered with the watcher; otherwise the
    // XEmbed tray, which reports double clicks.
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface() ||
        !bus.interface()->isServiceRegistered(watcher).value())
        return true;
    QDBusInterface iface(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return !iface.property("IsStatusNotifierHostRegistered").toBool();
}

void watchTrayHosts(QObject *receiver, std::function<void()> changed)
{
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    auto *services =
        new QDBusServiceWatcher(watcher, bus, QDBusServiceWatcher::WatchForRegistration, receiver);
    // The panel that hosts the icons registers with the watcher a moment after the watcher
    // itself comes up: look at once and once more shortly after.
    QObject::connect(services, &QDBusServiceWatcher::serviceRegistered, receiver,
                     [receiver, changed = std::move(changed)](const QString &) {
                         changed();
                         QTimer::singleShot(2000, receiver, changed);
                     });
}

} // namespace kestrin
