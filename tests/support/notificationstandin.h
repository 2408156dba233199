// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>
#include <memory>

namespace kestrin::test {

// A desktop notification service of its own (org.freedesktop.Notifications) that records what it
// is asked and can report a click on a notification.
class NotificationStandIn final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Notice
    {
        QString appName, appIcon, summary, body;
        uint replacesId = 0;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = -1;
        uint id = 0;
    };
    std::vector<Notice> notices;
    QList<uint> closed;
    // What GetCapabilities reports: a service with buttons, by default.
    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body")};

    // Registers as the service on bus; false when the name or the object could not be had.
    bool registerOn(QDBusConnection bus);
    // The user clicks notification id (the default action), or one of its buttons.
    void click(uint id) { emit ActionInvoked(id, QStringLiteral("default")); }
    void press(uint id, const QString &key) { emit ActionInvoked(id, key); }

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon,
                const QString &summary, const QString &body, const QStringList &actions,
                const QVariantMap &hints, int expireTimeout);
    void CloseNotification(uint id);
    QStringList GetCapabilities();
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion);
    // Not of the service's interface: let a script click notification id, or a button of it.
    void InvokeDefault(uint id) { click(id); }
    void InvokeAction(uint id, const QString &key) { press(id, key); }

signals:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
    void notified(); // for whoever waits for a call

private:
    uint m_next = 1;
};

// A private session bus, ended with the object. address() is empty when dbus-daemon is missing
// or does not start.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    const QString &address() const { return m_address; }
    // A new connection to the bus under its own name.
    QDBusConnection connect(const QString &name) const;

private:
    std::unique_ptr<QProcess> m_daemon;
    QString m_address;
    mutable QStringList m_names;
};

// What the tests of the desktop's notifications start: a private session bus on which the
// stand-in can serve as the desktop's notification service, and connections of their own to it.
class NotificationBus
{
public:
    // False when dbus-daemon is missing or does not start.
    bool running() const { return !m_bus.address().isEmpty(); }
    // Puts the stand-in on the bus as the service; false when the bus would not have it.
    bool offerService() { return service.registerOn(m_bus.connect(QStringLiteral("service"))); }
    // A new connection to the bus, as the program's own would be.
    QDBusConnection client() { return m_bus.connect(QStringLiteral("client%1").arg(++m_clients)); }

private:
    PrivateBus m_bus; // declared first: the service goes before its bus

public:
    NotificationStandIn service;

private:
    int m_clients = 0;
};

} // namespace kestrin::test
