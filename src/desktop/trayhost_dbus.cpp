// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/desktopbus.h"
#include "desktop/trayhost.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

namespace kestrin {

namespace {

const QString Watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher that does not answer within this is taken to be absent.
constexpr int CallTimeoutMs = 3000;

// Calls then with the reply of call, in receiver's thread, unless receiver has gone.
template <class Reply, class Then>
void whenAnswered(QDBusConnection bus, const QDBusMessage &call, QObject *receiver, Then then)
{
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CallTimeoutMs), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver,
                     [then = std::move(then)](QDBusPendingCallWatcher *w) {
                         w->deleteLater();
                         const QDBusPendingReply<Reply> reply = *w;
                         then(reply);
                     });
}

} // namespace

void askTrayReportsDoubleClick(const DesktopBus *bus, QObject *receiver,
                               std::function<void(bool)> answer)
{
    if (!bus || !bus->session().isConnected())
        return;
    // Qt uses a StatusNotifierItem whenever a host is registered with the watcher; otherwise the
    // XEmbed tray, which reports double clicks.
    const QDBusConnection connection = bus->session();
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << Watcher;
    whenAnswered<bool>(
        connection, ask, receiver,
        [connection, receiver, answer = std::move(answer)](const QDBusPendingReply<bool> &owned) {
            if (owned.isError())
                return;
            if (!owned.value()) {
                answer(true);
                return;
            }
            QDBusMessage get = QDBusMessage::createMethodCall(
                Watcher, QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            get << Watcher << QStringLiteral("IsStatusNotifierHostRegistered");
            whenAnswered<QDBusVariant>(connection, get, receiver,
                                       [answer](const QDBusPendingReply<QDBusVariant> &hosted) {
                                           if (!hosted.isError())
                                               answer(!hosted.value().variant().toBool());
                                       });
        });
}

void watchTrayHosts(const DesktopBus *bus, QObject *receiver, std::function<void()> changed)
{
    if (!bus || !bus->session().isConnected())
        return;
    auto *services = new QDBusServiceWatcher(Watcher, bus->session(),
                                             QDBusServiceWatcher::WatchForRegistration, receiver);
    // The panel that hosts the icons registers with the watcher a moment after the watcher
    // itself comes up: look at once and once more shortly after.
    QObject::connect(services, &QDBusServiceWatcher::serviceRegistered, receiver,
                     [receiver, changed = std::move(changed)](const QString &) {
                         changed();
                         QTimer::singleShot(2000, receiver, changed);
                     });
}

} // namespace kestrin
