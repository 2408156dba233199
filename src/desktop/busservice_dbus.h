// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/busservice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QSet>
#include <memory>

namespace kestrin {

class CommandSink;

// BusService on a D-Bus session bus. The name is asked for with an asynchronous RequestName,
// never queued behind another owner; every call's sender is checked to be the user served
// (asked of the bus, once per sender) before it is served.
class DBusBusService final : public BusService
{
    Q_OBJECT
public:
    // On bus (one that answered, as DesktopBus gives it), serving the programs of user.
    DBusBusService(CommandSink &sink, const QDBusConnection &bus, quint32 user);
    // This process's user.
    static quint32 ownUser();
    ~DBusBusService() override;

    void reminderDue(const QString &description) override;
    // The name is ours: calls are served.
    bool isRegistered() const { return m_registered; }

    static constexpr const char *ServiceName = "org.orvane.Kestrin";
    static constexpr const char *ObjectPath = "/org/orvane/Kestrin";
    static constexpr const char *InterfaceName = "org.orvane.Kestrin1";

signals:
    void registered(); // for tests and whoever waits for the name

private:
    class Object;
    friend class Object;

    void start(const QDBusConnection &bus);
    // A call to our object: checked, then served. False for what Qt answers itself
    // (introspection, properties, peer).
    bool takeCall(const QDBusMessage &message);
    void serve(const QDBusMessage &message);
    void reply(const QDBusMessage &call, const QDBusMessage &answer);

    CommandSink &m_sink;
    std::unique_ptr<Object> m_object;
    QDBusConnection m_bus{QString()};
    quint32 m_user;
    bool m_registered = false;
    QSet<QString> m_trusted; // senders found to be this user
};

} // namespace kestrin
