// Helpers of the end-to-end scripts that the shell cannot do by itself:
//   e2ehelper standin            a desktop notification service on the session bus; prints
//                                "ready", then one line for each call it gets
//   e2ehelper reminder <file> <description> <yyyy-MM-ddTHH:mm:ss> <text>
//                                writes a data file holding one enabled Once reminder
#include "codepage.h"
#include "notificationstandin.h"
#include "regionalsettings.h"
#include "reminderstore.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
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

int reminder(const QStringList &args)
{
    const QDateTime at = QDateTime::fromString(args.value(2), Qt::ISODate);
    if (args.size() != 4 || !at.isValid()) {
        std::fprintf(stderr, "usage: e2ehelper reminder <file> <description> <when> <text>\n");
        return 2;
    }
    auto a = std::make_unique<TAlarmInfo>();
    a->Description = args[1];
    a->StartDate = dateToValue(at.date());
    a->AlarmTime = timeToValue(at.time());
    a->UntilDate = dateToValue(at.date());
    a->Frequency = FreqOnce;
    a->Forever = true;
    a->Enabled = true;
    a->PopupText = args[3];
    TAlarmList list;
    addAlarm(list, std::move(a));
    // As the program reads it: the locale's texts and code page.
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(QLocale());
    format.codePage = codePageForLocale(QLocale());
    format.currentYear = at.date().year();
    ReminderStore store{QFileInfo(args[0]).absolutePath(), format};
    const SaveOutcome saved = store.SaveAlarms(list);
    if (!saved.ok)
        std::fprintf(stderr, "%s\n", qUtf8Printable(saved.error));
    return saved.ok ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    const QString command = args.isEmpty() ? QString() : args.takeFirst();
    if (command == QLatin1String("standin"))
        return standIn();
    if (command == QLatin1String("reminder"))
        return reminder(args);
    std::fprintf(stderr,
                 "usage: e2ehelper standin | reminder <file> <description> <when> <text>\n");
    return 2;
}
