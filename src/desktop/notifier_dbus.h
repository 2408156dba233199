// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/notifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

namespace kestrin {

// org.freedesktop.Notifications on a D-Bus session bus. Every call is asynchronous: the
// service's number for a notification arrives later, and a withdraw that comes first is kept
// until it does. Give it a connection that does not wait for the bus itself (DesktopBus).
class DBusNotifier final : public Notifier
{
    Q_OBJECT

public:
    explicit DBusNotifier(const QDBusConnection &bus);
    Id notify(const QString &summary, const QString &body) override;
    Id inform(const QString &summary, const QString &body) override;
    Id notifyWithActions(const QString &summary, const QString &body,
                         const QList<NotifierAction> &actions) override;
    void withdraw(Id id) override;

private slots:
    void onActionInvoked(uint serverId, const QString &action);
    void onNotificationClosed(uint serverId, uint reason);

private:
    enum class Urgency : uchar
    {
        Normal = 1,
        Critical = 2,
    };
    Id post(const QString &summary, const QString &body, Urgency urgency,
            const QList<NotifierAction> &actions);
    // Sends with the buttons when the service shows buttons, else without them.
    void sendAsTheServiceCan(Id id, const QString &summary, const QString &body, Urgency urgency,
                             const QList<NotifierAction> &actions);
    void send(Id id, const QString &summary, const QString &body, Urgency urgency,
              const QList<NotifierAction> &actions);
    void closeOnServer(uint serverId);

    QDBusConnection m_bus;
    Id m_next = 1;
    QSet<Id> m_pending;      // waiting for the owner check or the service's number
    QHash<Id, uint> m_shown; // our number -> the service's
};

} // namespace kestrin
