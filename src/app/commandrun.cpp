// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/commandrun.h"

#include "app/savemessage.h"
#include "app/syncsession.h"
#include "desktop/localinstanceguard.h"
#include "desktop/secretstore.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/registrybackend.h"
#include "platform/safefile.h"
#include "store/settings.h"
#include "version.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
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

} // namespace

// The calendar file to import, read here: it is the asker's, wherever Kestrin runs.
std::optional<QByteArray> readCalendar(const QString &path, QString &why)
{
    QFile file;
    if (path == QLatin1String("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            why = QStringLiteral("standard input cannot be read");
            return std::nullopt;
        }
        QByteArray bytes = file.read(MaxCalendarSize + 1);
        if (bytes.size() > MaxCalendarSize) {
            why = QStringLiteral("what standard input gives is larger than any calendar");
            return std::nullopt;
        }
        return bytes;
    }
    if (!openRegularFileForReading(file, path, why)) {
        why = QStringLiteral("%1 cannot be read: %2")
                  .arg(QDir::toNativeSeparators(path), readableReason(why));
        return std::nullopt;
    }
    if (file.size() > MaxCalendarSize) {
        why = QStringLiteral("%1 is larger than any calendar").arg(QDir::toNativeSeparators(path));
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        why = QStringLiteral("%1 cannot be read: %2")
                  .arg(QDir::toNativeSeparators(path), readableReason(file.errorString()));
        return std::nullopt;
    }
    return bytes;
}

namespace {

constexpr int SyncReplyMs = 10 * 60 * 1000;

struct SyncAccount
{
    QString url;
    QString user;
};

SyncAccount syncAccount()
{
    const std::unique_ptr<RegistryBackend> registry = createRegistryBackend();
    Settings settings(*registry);
    return {settings.readSyncUrl(), settings.readSyncUser()};
}

// A sync of the data file's list without a running Kestrin, under the data file's lock: the
// password from the desktop's secret store, the outcome saved as a change is.
int syncHere(DataFileTarget &target, const QString &directory, const SyncAccount &account)
{
    if (account.url.isEmpty())
        return refuse(QStringLiteral("sync is not set up: give a calendar address in Kestrin's "
                                     "Options."));
    SystemClock clock;
    SyncSession session(directory, clock);
    if (const QString said = session.load(); !said.isEmpty())
        print(stderr, "kestrin: " + said.toLocal8Bit() + '\n');
    session.setCollection(QUrl(account.url));
    QString password;
    if (!account.user.isEmpty()) {
        QEventLoop wait;
        const std::unique_ptr<SecretStore> secrets = createSecretStore();
        secrets->read(syncSecretKey(account.user, account.url),
                      [&](std::optional<QString> secret, const QString &) {
                          password = secret.value_or(QString());
                          wait.quit();
                      });
        wait.exec();
    }
    session.client().setCredentials(account.user, password);
    target.adoptSchedules();
    session.setBaseline(target.reminders());

    std::optional<sync::SyncOutcome> outcome;
    QEventLoop wait;
    QObject::connect(&session, &SyncSession::finished, &wait, [&](const sync::SyncOutcome &o) {
        outcome = o;
        wait.quit();
    });
    if (!session.start(target.reminders()))
        return refuse(QStringLiteral("a sync runs already."));
    wait.exec();
    const auto say = [](const QString &text) {
        print(stderr, "kestrin: " + text.toLocal8Bit() + '\n');
    };
    if (!outcome->ok) {
        const sync::ErrorKind kind = outcome->error.kind;
        if (kind == sync::ErrorKind::PasswordNeeded || kind == sync::ErrorKind::PasswordRefused)
            return refuse(QStringLiteral("%1 Give the password in Kestrin's Options (Sync).")
                              .arg(outcome->error.message));
        return refuse(outcome->error.message);
    }
    const SyncSession::Applied applied = session.apply(*outcome, target);
    if (!applied.error.isEmpty())
        return refuse(applied.error);
    for (const sync::ItemProblem &p : outcome->notHeld)
        say(QStringLiteral("\"%1\" stays on the server only: %2").arg(p.label, p.problem));
    for (const sync::ItemProblem &p : outcome->refused)
        say(QStringLiteral("the server refused \"%1\": %2").arg(p.label, p.problem));
    for (const QString &note : outcome->notes)
        say(note);
    for (const sync::SyncConflict &c : outcome->conflicts)
        say(QStringLiteral("sync conflict on \"%1\" (%2): kept \"%3\", the other was \"%4\"")
                .arg(c.description,
                     c.field.isEmpty() ? QStringLiteral("the whole reminder") : c.field,
                     c.keptValue, c.otherValue));
    return ExitDone;
}

int finish(const CommandLine &line, const CommandReply &reply)
{
    if (!reply.ok())
        return refuse(reply.message);
    switch (line.request.kind) {
    case CommandKind::List:
        print(stdout, line.json ? remindersAsJson(reply.reminders, reply.marks)
                                : remindersAsTable(reply.reminders).toLocal8Bit());
        break;
    case CommandKind::Import:
        // What was left out, item by item, where the reasons of a refusal go.
        for (const QString &item : reply.report)
            print(stderr, "kestrin: " + item.toLocal8Bit() + '\n');
        print(stdout,
              QStringLiteral("%1 reminder(s) imported.\n").arg(reply.imported).toLocal8Bit());
        return reply.leftOut ? ExitRefused : ExitDone;
    case CommandKind::Export:
        if (line.path == QLatin1String("-")) {
            print(stdout, reply.calendar);
        } else {
            QString why;
            if (!writeFileAtomically(line.path, reply.calendar, why))
                return refuse(QStringLiteral("%1 could not be written: %2")
                                  .arg(QDir::toNativeSeparators(line.path), readableReason(why)));
        }
        break;
    default:
        break;
    }
    return ExitDone;
}

} // namespace

DataFileTarget::DataFileTarget(const QString &dataDirectory, const DataFileFormat &format)
    : m_store(dataDirectory, format)
{
    m_store.setCompanion(&m_side);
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

    CommandRequest request = line.request;
    if (request.kind == CommandKind::Import) {
        QString why;
        const std::optional<QByteArray> calendar = readCalendar(line.path, why);
        if (!calendar)
            return refuse(why);
        request.calendar = *calendar;
    }

    const QString directory = dataDirectory();
    LocalInstanceGuard guard;
    // A sync waits for the network: as long as its requests may take, with their retries.
    const int replyMs =
        request.kind == CommandKind::Sync ? SyncReplyMs : LocalInstanceGuard::RequestReplyMs;
    const InstanceGuard::Outcome outcome =
        guard.acquireForCommand(directory, requestToBytes(request), replyMs);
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
    // The reminders are all there; what they lack of their rules is said, and the command runs.
    if (const QString side = target.sideFileProblem(); !side.isEmpty())
        print(stderr, "kestrin: " + side.toLocal8Bit() + '\n');
    const SyncAccount account = syncAccount();
    if (request.kind == CommandKind::Sync)
        return syncHere(target, directory, account);
    // A change made here goes to the calendar with the next sync: removals only from the
    // journal, so they are noted now.
    std::unique_ptr<SyncSession> journal;
    if (!account.url.isEmpty() && request.kind != CommandKind::List &&
        request.kind != CommandKind::Export) {
        SystemClock clock;
        journal = std::make_unique<SyncSession>(directory, clock);
        journal->load();
        target.adoptSchedules();
        journal->setBaseline(target.reminders());
        const CommandReply reply =
            runCommand(request, target, clock.now(), codePageForLocale(QLocale()));
        if (reply.ok()) {
            target.adoptSchedules();
            if (const QString why = journal->journal(target.reminders()); !why.isEmpty())
                print(stderr, "kestrin: the change could not be noted for the calendar: " +
                                  why.toLocal8Bit() + '\n');
        }
        return finish(line, reply);
    }
    CommandReply reply =
        runCommand(request, target, SystemClock().now(), codePageForLocale(QLocale()));
    if (request.kind == CommandKind::List && !account.url.isEmpty() && reply.ok()) {
        sync::SyncStore store(sync::SyncStore::folderBeside(directory));
        store.load();
        markSynced(reply, store);
    }
    return finish(line, reply);
}

} // namespace kestrin
