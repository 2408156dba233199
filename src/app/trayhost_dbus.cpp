#include "trayhost.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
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

} // namespace kestrin
