// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/notifier_dbus.h"

#include "desktop/desktopbus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace kestrin {

namespace {

// Shows notifications through the session bus without ever blocking. A request passes through up
// to three asynchronous calls, each started from the previous one's reply: whether the service is
// running, which capabilities it has (asked only when there are buttons), then the notification
// itself. The id handed to the caller sits in m_pending during that chain and moves to m_shown,
// paired with the service's number, once the service accepts it. Withdrawing and the service's
// signals work on these two containers, so each reply handler must check m_pending before it goes
// on.
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
// A service that does not answer within this is taken to be absent; the UI never waits for it.
constexpr int CallTimeoutMs = 3000;

} // namespace

std::unique_ptr<Notifier> createNotifier(const DesktopBus &bus)
{
    return std::make_unique<DBusNotifier>(bus.session());
}

DBusNotifier::DBusNotifier(const QDBusConnection &bus) : m_bus(bus)
{
    // Without a bus no signal handlers are needed: post returns 0, so m_shown stays empty.
    if (!m_bus.isConnected())
        return;
    // QtDBus offers only the string-based connect for bus signals.
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
}

Notifier::Id DBusNotifier::notify(const QString &summary, const QString &body)
{
    return post(summary, body, Urgency::Critical, {});
}

Notifier::Id DBusNotifier::inform(const QString &summary, const QString &body)
{
    return post(summary, body, Urgency::Normal, {});
}

Notifier::Id DBusNotifier::notifyWithActions(const QString &summary, const QString &body,
                                             const QList<NotifierAction> &actions)
{
    return post(summary, body, Urgency::Critical, actions);
}

// A nonzero result means only that the request was started; the notification may still be dropped
// when no service answers.
Notifier::Id DBusNotifier::post(const QString &summary, const QString &body, Urgency urgency,
                                const QList<NotifierAction> &actions)
{
    if (!m_bus.isConnected())
        return 0;
    const Id id = m_next++;
    // Done before the first call, so that a withdraw straight after the return already finds the
    // id.
    m_pending.insert(id);
    // Calling a name without an owner could start a service through the bus, or end in an
    // error after a long wait: ask first whether one runs.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    ask << Service;
    // Being a child of this object, the watcher dies with it, so its handler cannot run on a
    // destroyed notifier.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, summary, body, urgency, actions](QDBusPendingCallWatcher *w) {
                // Deferred, because the watcher is still emitting the signal that runs this
                // handler.
                w->deleteLater();
                const QDBusPendingReply<bool> owned = *w;
                if (!m_pending.contains(id))
                    return; // withdrawn meanwhile
                // An error, including a timeout, counts as no service: the id is forgotten and
                // delivered is never emitted.
                if (owned.isError() || !owned.value()) {
                    m_pending.remove(id);
                    return;
                }
                sendAsTheServiceCan(id, summary, body, urgency, actions);
            });
    return id;
}

void DBusNotifier::sendAsTheServiceCan(Id id, const QString &summary, const QString &body,
                                       Urgency urgency, const QList<NotifierAction> &actions)
{
    if (actions.isEmpty()) {
        send(id, summary, body, urgency, {});
        return;
    }
    // A service without buttons may show the actions' captions as text, or not at all.
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(ask, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, summary, body, urgency, actions](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<QStringList> capabilities = *w;
                if (!m_pending.contains(id))
                    return;
                // A failed query costs only the buttons; the notification is still sent.
                const bool buttons = !capabilities.isError() &&
                                     capabilities.value().contains(QStringLiteral("actions"));
                send(id, summary, body, urgency, buttons ? actions : QList<NotifierAction>());
            });
}

void DBusNotifier::send(Id id, const QString &summary, const QString &body, Urgency urgency,
                        const QList<NotifierAction> &actions)
{
    QVariantMap hints;
    // The service expects this hint as a single byte; a plain int would travel as another D-Bus
    // type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(urgency)));
    hints.insert(QStringLiteral("suppress-sound"), true);
    // The installed desktop entry, by its name without .desktop.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.orvane.kestrin"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    // A flat list of key and label pairs: one action with key "later" and label "Later" gives
    // default, Show, later, Later.
    QStringList actionList{QStringLiteral("default"), QStringLiteral("Show")};
    for (const NotifierAction &action : actions)
        actionList << action.key << action.label;
    // The order and the exact integer types form the method's D-Bus signature. The uint 0 asks for
    // a new notification rather than replacing one.
    call << QStringLiteral("Kestrin") << uint(0) << QStringLiteral("kestrin") << summary << body
         << actionList << hints << qint32(0); // never expires
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, CallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id](QDBusPendingCallWatcher *w) {
                w->deleteLater();
                const QDBusPendingReply<uint> reply = *w;
                // Removed before the error check, so that a failed send leaves no id behind. False
                // means withdraw took it out first.
                const bool wanted = m_pending.remove(id);
                if (reply.isError())
                    return;
                if (wanted) {
                    // Stored before the signal, so that a slot calling withdraw at once finds the
                    // number to close.
                    m_shown.insert(id, reply.value());
                    emit delivered(id);
                } else {
                    closeOnServer(reply.value()); // withdrawn before the service answered
                }
            });
}

// A pending id is only removed, since there is no service number to close yet; the next reply
// handler notices and stops, or closes what was just shown.
void DBusNotifier::withdraw(Id id)
{
    if (m_pending.remove(id))
        return;
    const auto it = m_shown.constFind(id);
    if (it == m_shown.cend())
        return;
    // Copied first, as erasing invalidates the iterator.
    const uint serverId = it.value();
    m_shown.erase(it);
    closeOnServer(serverId);
}

void DBusNotifier::closeOnServer(uint serverId)
{
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface,
                                                       QStringLiteral("CloseNotification"));
    call << serverId;
    m_bus.asyncCall(call, CallTimeoutMs);
}

void DBusNotifier::onActionInvoked(uint serverId, const QString &action)
{
    // The lookup runs from the service's number back to ours, hence the scan. Numbers that are not
    // in m_shown, such as other programs' notifications, are ignored.
    for (auto it = m_shown.cbegin(); it != m_shown.cend(); ++it) {
        if (it.value() == serverId) {
            // A slot may withdraw this notification and erase the entry, so the id is copied and
            // the iterator is not touched after the signal.
            const Id id = it.key();
            if (action == QLatin1String("default"))
                emit activated(id);
            else
                emit actionInvoked(id, action);
            return;
        }
    }
}

// Whatever the reason for closing, the entry goes, and a later withdraw of that id does nothing.
void DBusNotifier::onNotificationClosed(uint serverId, uint)
{
    for (auto it = m_shown.begin(); it != m_shown.end(); ++it) {
        if (it.value() == serverId) {
            m_shown.erase(it);
            return;
        }
    }
}

} // namespace kestrin
