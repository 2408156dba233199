// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the end-to-end scripts that the shell cannot do by itself:
//   e2ehelper standin            a desktop notification service on the session bus; prints
//                                "ready", then one line for each call it gets
// (Data files come from kestrin_e2e_data.)
#include "notificationstandin.h"

#include <QCoreApplication>
#include <cstdio>

using namespace kestrin;

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

int standIn()
{
    test::NotificationStandIn service;
    if (!service.registerOn(QDBusConnection::sessionBus())) {
        std::fprintf(stderr, "cannot register on the session bus\n");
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
                .arg(n.actions.join(u','), n.summary, n.body));
    });
    QObject::connect(&service, &test::NotificationStandIn::NotificationClosed,
                     [](uint id, uint) { say(QStringLiteral("close id=%1").arg(id)); });
    say(QStringLiteral("ready"));
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("standin"))
        return standIn();
    std::fprintf(stderr, "usage: e2ehelper standin\n");
    return 2;
}
