// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the end-to-end scripts that the shell cannot do by itself:
//   e2ehelper standin            a desktop notification service on the session bus; prints
//                                "ready", then one line for each call it gets (line breaks in a
//                                text as \n)
//   e2ehelper standin tray       the same, and a tray (a StatusNotifierItem watcher with a host):
//                                "item SERVICE" for each icon that comes, "gone SERVICE" as it goes
//   e2ehelper silentbus PATH...  a bus that never answers: a socket at each PATH that takes
//                                every connection and answers nothing on it; prints "ready",
//                                then "connection PATH" for each connection
//   e2ehelper mutewatcher        a tray's StatusNotifierItem watcher that holds its name on the
//                                session bus and never answers a call (a hung panel); prints
//                                "ready", then "asked MEMBER" for each call
//   e2ehelper logind             logind's sleep signal on the session bus it is given (run it
//                                with DBUS_SESSION_BUS_ADDRESS set to a stand-in system bus):
//                                prints "ready", then for each line read on its input tells that
//                                the machine has woken (PrepareForSleep(false)) and prints "woke"
//   e2ehelper answershow PATH    another program posing as a running Kestrin: a socket at PATH
//                                that anyone may reach, answering "shown" to each "show" it is
//                                asked; prints "ready", then "asked" for each request
//   e2ehelper clockset           tells the system that its clock was set, as setting it does,
//                                without moving it: a step of one nanosecond ahead and one back.
//                                Exits 77 where this process may not set the clock. With a fake
//                                clock moved beforehand, a program sees its clock set.
// (Data files come from kestrin_e2e_data.)
#include "clockstep.h"
#include "notificationstandin.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace kestrin;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

QString oneLine(QString text)
{
    return text.replace(u'\n', QStringLiteral("\\n"));
}

// The desktop's tray as StatusNotifierItems reach it: a watcher that a host has registered with,
// so that programs put their icons there. It says which icons came and went.
class TrayWatcher final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    bool registerOn(QDBusConnection bus)
    {
        connect(bus.interface(), &QDBusConnectionInterface::serviceOwnerChanged, this,
                [this](const QString &name, const QString &, const QString &owner) {
                    if (owner.isEmpty() && m_items.removeAll(name) > 0) {
                        say(QStringLiteral("gone %1").arg(name));
                        emit StatusNotifierItemUnregistered(name);
                    }
                });
        return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                                  QDBusConnection::ExportAllSlots |
                                      QDBusConnection::ExportAllSignals |
                                      QDBusConnection::ExportAllProperties) &&
               bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    }
    QStringList items() const { return m_items; }
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }

public slots:
    void RegisterStatusNotifierItem(const QString &service)
    {
        // Some items name only their object path; the service is then the caller.
        const QString name = service.startsWith(u'/') ? message().service() : service;
        m_items << name;
        say(QStringLiteral("item %1").arg(name));
        emit StatusNotifierItemRegistered(name);
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierItemUnregistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    QStringList m_items;
};

int standIn(bool withTray)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    test::NotificationStandIn service;
    if (!service.registerOn(bus)) {
        std::fprintf(stderr, "cannot register on the session bus\n");
        return 1;
    }
    TrayWatcher tray;
    if (withTray && !tray.registerOn(bus)) {
        std::fprintf(stderr, "cannot register the tray on the session bus\n");
        return 1;
    }
    QObject::connect(&service, &test::NotificationStandIn::notified, [&service] {
        const auto &n = service.notices.back();
        say(QStringLiteral("notify id=%1 app=%2 icon=%3 urgency=%4 timeout=%5 "
                           "suppress-sound=%6 actions=%7 summary=%8 body=%9")
                .arg(n.id)
                .arg(n.appName, n.appIcon)
                .arg(n.hints.value(QStringLiteral("urgency")).toInt())
                .arg(n.expireTimeout)
                .arg(n.hints.value(QStringLiteral("suppress-sound")).toBool() ? "true" : "false")
                .arg(n.actions.join(u','), oneLine(n.summary), oneLine(n.body)));
    });
    QObject::connect(&service, &test::NotificationStandIn::NotificationClosed,
                     [](uint id, uint) { say(QStringLiteral("close id=%1").arg(id)); });
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

int silentBus(const QStringList &paths)
{
    std::vector<std::unique_ptr<QLocalServer>> servers;
    for (const QString &path : paths) {
        auto server = std::make_unique<QLocalServer>();
        QLocalServer::removeServer(path);
        if (!server->listen(path)) {
            std::fprintf(stderr, "cannot listen on %s\n", qUtf8Printable(path));
            return 1;
        }
        QLocalServer *s = server.get();
        QObject::connect(s, &QLocalServer::newConnection, s, [s, path] {
            // Kept open and never answered: the client waits for a greeting that does not come.
            while (QLocalSocket *connection = s->nextPendingConnection()) {
                connection->setParent(s);
                say(QStringLiteral("connection ") + path);
            }
        });
        servers.push_back(std::move(server));
    }
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

// Takes every call to its path and answers none.
class MuteObject final : public QDBusVirtualObject
{
public:
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &) override
    {
        say(QStringLiteral("asked ") + message.member());
        return true;
    }
};

int muteWatcher()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    MuteObject watcher;
    if (!bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &watcher) ||
        !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"))) {
        std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher\n");
        return 1;
    }
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

int logind()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "cannot own org.freedesktop.login1\n");
        return 1;
    }
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &input, [&] {
        char buffer[256];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (ssize_t i = 0; i < n; ++i) {
            if (buffer[i] != '\n')
                continue;
            QDBusMessage woke =
                QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                           QStringLiteral("org.freedesktop.login1.Manager"),
                                           QStringLiteral("PrepareForSleep"));
            woke << false;
            bus.send(woke);
            say(QStringLiteral("woke"));
        }
    });
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

int answerShow(const QString &path)
{
    QLocalServer server;
    server.setSocketOptions(QLocalServer::WorldAccessOption);
    QLocalServer::removeServer(path);
    if (!server.listen(path)) {
        std::fprintf(stderr, "cannot listen on %s\n", qUtf8Printable(path));
        return 1;
    }
    QObject::connect(&server, &QLocalServer::newConnection, &server, [&server] {
        while (QLocalSocket *connection = server.nextPendingConnection()) {
            connection->setParent(&server);
            QObject::connect(connection, &QLocalSocket::readyRead, connection, [connection] {
                while (connection->canReadLine()) {
                    if (connection->readLine() == "show\n") {
                        say(QStringLiteral("asked"));
                        connection->write("shown\n");
                    }
                }
            });
        }
    });
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

} // namespace

// Every timer waiting with TFD_TIMER_CANCEL_ON_SET on the machine hears of it; the clock itself
// is where it was.
int clockSet()
{
    const int refused = test::tellClockSet();
    if (refused == 0)
        return 0;
    std::fprintf(stderr, "e2ehelper: the clock cannot be set: %s\n", std::strerror(refused));
    return refused == EPERM ? 77 : 1;
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("standin") &&
        (args.isEmpty() || args == QStringList{QStringLiteral("tray")}))
        return standIn(!args.isEmpty());
    if (command == QLatin1String("silentbus") && !args.isEmpty())
        return silentBus(args);
    if (command == QLatin1String("logind"))
        return logind();
    if (command == QLatin1String("mutewatcher") && args.isEmpty())
        return muteWatcher();
    if (command == QLatin1String("answershow") && args.size() == 1)
        return answerShow(args.first());
    if (command == QLatin1String("clockset") && args.isEmpty())
        return clockSet();
    std::fprintf(stderr, "usage: e2ehelper standin [tray] | silentbus PATH... | mutewatcher | "
                         "logind | answershow PATH | clockset\n");
    return 2;
}

#include "e2ehelper.moc"
