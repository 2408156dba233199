// SPDX-License-Identifier: GPL-3.0-or-later
#include "notificationstandin.h"

#include <QStandardPaths>

namespace kestrin::test {

// Plays the desktop's notification service inside the test process, and starts the throwaway bus
// it can be reached on. The object is exported before the service name is claimed, so a client
// that sees the name can already call it. Notify stores what it got and returns the id that the
// later signals carry. PrivateBus does its work in the constructor, where every failure leaves the
// address empty, and its destructor closes the connections it handed out before it ends the
// daemon.
bool NotificationStandIn::registerOn(QDBusConnection bus)
{
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                              QDBusConnection::ExportAllSlots |
                                  QDBusConnection::ExportAllSignals) &&
           bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

uint NotificationStandIn::Notify(const QString &appName, uint replacesId, const QString &appIcon,
                                 const QString &summary, const QString &body,
                                 const QStringList &actions, const QVariantMap &hints,
                                 int expireTimeout)
{
    // Filled by position, so the order must follow the members of Notice, where replacesId comes
    // after body.
    Notice n{appName, appIcon, summary, body, replacesId, actions, hints, expireTimeout, m_next++};
    notices.push_back(n);
    // Sent after the notice is stored, so a waiting test finds it in notices.
    emit notified();
    return n.id;
}

void NotificationStandIn::CloseNotification(uint id)
{
    closed << id;
    // Reason 3 is the specification's code for a notification closed by this very call.
    emit NotificationClosed(id, 3);
}

QStringList NotificationStandIn::GetCapabilities()
{
    return capabilities;
}

QString NotificationStandIn::GetServerInformation(QString &vendor, QString &version,
                                                  QString &specVersion)
{
    vendor = QStringLiteral("Kestrin tests");
    version = QStringLiteral("1");
    specVersion = QStringLiteral("1.2");
    return QStringLiteral("stand-in");
}

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty())
        return;
    m_daemon = std::make_unique<QProcess>();
    m_daemon->start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                             QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon->waitForStarted(5000))
        return;
    // The address counts only as a whole line. The wait gives up after 5 seconds without output or
    // when the daemon exits, and readLine then yields nothing usable.
    while (!m_daemon->canReadLine() && m_daemon->waitForReadyRead(5000)) {
    }
    m_address = QString::fromLocal8Bit(m_daemon->readLine()).trimmed();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : m_names)
        QDBusConnection::disconnectFromBus(name);
    if (m_daemon) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(3000))
            m_daemon->kill();
        m_daemon->waitForFinished(3000);
    }
}

QDBusConnection PrivateBus::connect(const QString &name) const
{
    m_names << name;
    return QDBusConnection::connectToBus(m_address, name);
}

} // namespace kestrin::test
