// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandrun.h"

#include "app/savemessage.h"
#include "desktop/localinstanceguard.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/registrybackend.h"
#include "store/settings.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace kestrin {

namespace {

void print(std::FILE *stream, const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// One line on standard error: why the command was refused.
int refuse(const QString &reason)
{
    print(stderr, "kestrin: " + reason.toLocal8Bit() + '\n');
    return ExitRefused;
}

// Where the program keeps its data file, as its start-up finds it; nothing is written to the
// settings.
QString dataDirectory()
{
    const std::unique_ptr<RegistryBackend> registry = createRegistryBackend();
    const QString path = Settings(*registry).readPath();
    return path.isEmpty() ? withTrailingSeparator(defaultDataDirectory()) : path;
}

DataFileFormat currentFormat()
{
    DataFileFormat format;
    format.regional = RegionalSettings::fromLocale(QLocale());
    format.codePage = codePageForLocale(QLocale());
    format.currentYear = SystemClock().now().date().year();
    return format;
}

int finish(const CommandLine &line, const CommandReply &reply)
{
    if (!reply.ok())
        return refuse(reply.message);
    if (line.request.kind == CommandKind::List)
        print(stdout, line.json ? remindersAsJson(reply.reminders)
                                : remindersAsTable(reply.reminders).toLocal8Bit());
    return ExitDone;
}

} // namespace

DataFileTarget::DataFileTarget(const QString &dataDirectory, const DataFileFormat &format)
    : m_store(dataDirectory, format)
{
}

QString DataFileTarget::load()
{
    // Through the store, as the program reads it: it then knows what the file held, so that a
    // change another program makes meanwhile is merged by the save, not overwritten.
    const LoadOutcome outcome = m_store.LoadAlarms(m_list);
    const QString path = m_store.filePath();
    const bool empty = outcome.status == LoadStatus::NoMagic && QFileInfo(path).size() == 0;
    if (outcome.status == LoadStatus::Missing || !outcome.damaged() || empty)
        return {};
    // A file that does not read whole is not changed by a command: the program says what it
    // could read, and keeps the file as it was aside (the store has done so where it could).
    m_list.Empty();
    QString text = QStringLiteral("The reminder file %1 cannot be read whole: %2.")
                       .arg(QDir::toNativeSeparators(path), readableReason(outcome.detail));
    if (!outcome.keptAs.isEmpty())
        text += QStringLiteral(" The file as it was is kept in %1.")
                    .arg(QDir::toNativeSeparators(outcome.keptAs));
    return text + QStringLiteral(" Start Kestrin to see what it holds, then try again.");
}

QString DataFileTarget::saveChange()
{
    const SaveOutcome outcome = m_store.SaveAlarms(m_list);
    return outcome.ok ? QString() : changeNotSavedMessage(m_store.filePath(), outcome.error);
}

int runCommandLine(int argc, char *argv[], const CommandLine &line)
{
    switch (line.action) {
    case CommandLine::Action::Help:
        print(stdout, usageText().toLocal8Bit());
        return ExitDone;
    case CommandLine::Action::Version:
        print(stdout, "kestrin " KESTRIN_VERSION "\n");
        return ExitDone;
    case CommandLine::Action::UsageError:
        print(stderr, "kestrin: " + line.error.toLocal8Bit() + "\n\n" + usageText().toLocal8Bit());
        return ExitUsage;
    case CommandLine::Action::Command:
        break;
    default:
        return ExitUsage; // the program's own starts are not run here
    }

    // No display is needed, nor opened: this works over ssh and from cron.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kestrin"));

    const QString directory = dataDirectory();
    LocalInstanceGuard guard;
    const InstanceGuard::Outcome outcome =
        guard.acquireForCommand(directory, requestToBytes(line.request));
    switch (outcome.kind) {
    case InstanceGuard::Outcome::Kind::HandedOver: {
        const std::optional<CommandReply> reply = replyFromBytes(outcome.reply);
        if (!reply)
            return refuse(QStringLiteral("the running Kestrin gave an answer that cannot be read"));
        return finish(line, *reply);
    }
    case InstanceGuard::Outcome::Kind::Refused:
        // Something else in the lock's way is said as such, never as a running Kestrin.
        if (outcome.blocked)
            return refuse(QStringLiteral("the lock file %1 %2.")
                              .arg(QDir::toNativeSeparators(outcome.lockFile), outcome.reason));
        return refuse(
            QStringLiteral("the running Kestrin cannot be reached, and its lock %1 "
                           "cannot be had%2.")
                .arg(QDir::toNativeSeparators(outcome.lockFile),
                     outcome.reason.isEmpty() ? QString() : QStringLiteral(": ") + outcome.reason));
    case InstanceGuard::Outcome::Kind::Acquired:
        break;
    }

    // No Kestrin runs for this data file, and this run holds its lock until it ends.
    DataFileTarget target(directory, currentFormat());
    if (const QString problem = target.load(); !problem.isEmpty())
        return refuse(problem);
    return finish(line, runCommand(line.request, target, SystemClock().now().date(),
                                   codePageForLocale(QLocale())));
}

} // namespace kestrin
