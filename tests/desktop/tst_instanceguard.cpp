// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/localinstanceguard.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#endif

using namespace kestrin;

using Kind = InstanceGuard::Outcome::Kind;
Q_DECLARE_METATYPE(kestrin::InstanceGuard::Outcome::Kind)

namespace {

// The id of a process that has ended, as a crashed run leaves it in its lock.
qint64 deadProcessId()
{
    QProcess process;
    process.start(QStringLiteral("true"), {});
    if (!process.waitForStarted(10000))
        return -1;
    const qint64 pid = process.processId();
    process.waitForFinished(10000);
    return pid;
}

QString ownHost()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Acquired:
        return "Acquired";
    case Kind::HandedOver:
        return "HandedOver";
    case Kind::Refused:
        return "Refused";
    }
    return "?";
}

} // namespace

namespace QTest {
template <> char *toString(const Kind &kind)
{
    return qstrdup(kindName(kind));
}
} // namespace QTest

class TestInstanceGuard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        for (const char *sub : {"data", "run1", "run2"})
            QVERIFY(QDir(m_dir->path()).mkpath(QString::fromLatin1(sub)));
    }
    void cleanup() { m_dir.reset(); }

    // Two starts whose runtime folders differ (su without a login session) still meet at the
    // data file: the second hands over to the first and does not run beside it.
    void oneInstancePerDataFileWhateverTheRuntimeFolder()
    {
        auto first = std::make_unique<LocalInstanceGuard>(path("run1"), nullptr);
        QCOMPARE(first->acquire(data()).kind, Kind::Acquired);
        QCOMPARE(first->acquire(data()).kind, Kind::Acquired);
        QCOMPARE(first->lockFilePath(), lockPath());
        QVERIFY(first->serverName().startsWith(path("run1")));
        QSignalSpy shown(first.get(), &InstanceGuard::showRequested);

        LocalInstanceGuard second(path("run2"), nullptr);
        const InstanceGuard::Outcome outcome = second.acquire(data());
        QCOMPARE(outcome.kind, Kind::HandedOver);
        QCOMPARE(shown.count(), 1);

        // Another data file is another instance's, even in the same runtime folder.
        const QString otherData = path("other");
        QVERIFY(QDir().mkpath(otherData));
        LocalInstanceGuard other(path("run1"), nullptr);
        QCOMPARE(other.acquire(otherData).kind, Kind::Acquired);
        QVERIFY(other.serverName() != first->serverName());

        // Once the first has ended its lock is gone, and the next start runs.
        first.reset();
        QVERIFY(!QFile::exists(lockPath()));
        LocalInstanceGuard third(path("run2"), nullptr);
        QCOMPARE(third.acquire(data()).kind, Kind::Acquired);
    }

    void onlyTheRequestCounts()
    {
        LocalInstanceGuard first(path("run1"), nullptr);
        QCOMPARE(first.acquire(data()).kind, Kind::Acquired);
        QSignalSpy shown(&first, &InstanceGuard::showRequested);
        QLocalSocket stranger;
        stranger.connectToServer(first.serverName());
        QVERIFY(stranger.waitForConnected(5000));
        stranger.write("hello\nshow me\nshow\n");
        QVERIFY(stranger.waitForBytesWritten(5000));
        QVERIFY(shown.wait(5000));
        QTest::qWait(100);
        QCOMPARE(shown.count(), 1);
    }

    // Whatever was left where the lock goes, no running instance holds it: it is taken over,
    // and the guard then really holds (a later start hands over). What cannot be cleared away
    // is named, never passed over in silence.
    void leftoversAreTakenOverOrNamed_data()
    {
        QTest::addColumn<QString>("leftover");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("said"); // after "the lock file <path>"; empty: not refused
        QTest::newRow("empty file") << "empty" << Kind::Acquired << "";
        QTest::newRow("random bytes") << "random" << Kind::Acquired << "";
        QTest::newRow("empty folder") << "folder" << Kind::Acquired << "";
        // Nothing runs: it says what is there, and claims no running Kestrin.
        QTest::newRow("folder with a file in it")
            << "full folder" << Kind::Refused << "is a folder";
        QTest::newRow("another host's record") << "other host" << Kind::Acquired << "";
        QTest::newRow("unreadable, mode 000") << "mode 000" << Kind::Acquired << "";
        QTest::newRow("record of a process that ended") << "stale pid" << Kind::Acquired << "";
        QTest::newRow("link to another file") << "link" << Kind::Acquired << "";
        // Another user's file, open to all, with a record naming a socket that would answer:
        // never taken, never believed (root alone can give a file away).
        QTest::newRow("another user's file, mode 666")
            << "foreign" << Kind::Refused << "belongs to another user (nobody)";
    }

    void leftoversAreTakenOverOrNamed()
    {
        QFETCH(QString, leftover);
        QFETCH(Kind, kind);
        QFETCH(QString, said);
        const QString lock = lockPath();
        QLocalServer answering;
        LocalInstanceGuard running(path("run1"), nullptr);
        const QString victim = path("victim.txt");
        QVERIFY(writeFile(victim, "not a lock\n"));
        if (leftover == QLatin1String("empty")) {
            QVERIFY(writeFile(lock, {}));
        } else if (leftover == QLatin1String("random")) {
            QByteArray bytes(512, Qt::Uninitialized);
            for (char &c : bytes)
                c = char(QRandomGenerator::global()->bounded(256));
            QVERIFY(writeFile(lock, bytes));
        } else if (leftover == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(lock));
        } else if (leftover == QLatin1String("full folder")) {
            QVERIFY(QDir().mkdir(lock));
            QVERIFY(writeFile(lock + QStringLiteral("/inside"), "x"));
        } else if (leftover == QLatin1String("other host")) {
            QVERIFY(writeFile(lock, InstanceRecord{4242, QStringLiteral("elsewhere.example"),
                                                   QStringLiteral("/nonexistent/socket")}
                                        .toBytes()));
        } else if (leftover == QLatin1String("mode 000")) {
            QVERIFY(writeFile(lock, "something"));
            QVERIFY(QFile::setPermissions(lock, {}));
        } else if (leftover == QLatin1String("stale pid")) {
            const qint64 dead = deadProcessId();
            QVERIFY(dead > 0);
            QVERIFY(writeFile(lock,
                              InstanceRecord{dead, ownHost(), path("run1/gone.socket")}.toBytes()));
        } else if (leftover == QLatin1String("link")) {
            QVERIFY(QFile::link(victim, lock));
        } else if (leftover == QLatin1String("foreign")) {
            if (::getuid() != 0)
                QSKIP("only root can give a file to another user");
            // A running guard elsewhere stands for the socket that would answer "shown".
            QVERIFY(QDir().mkpath(path("elsewhere")));
            QCOMPARE(running.acquire(path("elsewhere/")).kind, Kind::Acquired);
            QVERIFY(
                writeFile(lock, InstanceRecord{4242, ownHost(), running.serverName()}.toBytes()));
            QVERIFY(::chmod(QFile::encodeName(lock).constData(), 0666) == 0);
            QVERIFY(::chown(QFile::encodeName(lock).constData(), 65534, 65534) == 0);
        }
        QSignalSpy askedElsewhere(&running, &InstanceGuard::showRequested);

        LocalInstanceGuard guard(path("run1"), nullptr);
        const InstanceGuard::Outcome outcome = guard.acquire(data());
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.lockFile, lock);
        QFile victimFile(victim);
        QVERIFY(victimFile.open(QIODevice::ReadOnly));
        QCOMPARE(victimFile.readAll(), QByteArray("not a lock\n"));
        if (kind == Kind::Refused) {
            QCOMPARE(RefusedMessage(outcome),
                     QStringLiteral("Kestrin cannot start: the lock file %1 %2.").arg(lock, said));
            QTest::qWait(100);
            QCOMPARE(askedElsewhere.count(), 0);
            return;
        }
        QFile record(lock);
        QVERIFY(record.open(QIODevice::ReadOnly));
        const InstanceRecord written = InstanceRecord::parse(record.readAll());
        QCOMPARE(written.pid, QCoreApplication::applicationPid());
        QCOMPARE(written.host, ownHost());
        QCOMPARE(written.server, guard.serverName());
        QCOMPARE(QFile::permissions(lock) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

        QSignalSpy shown(&guard, &InstanceGuard::showRequested);
        LocalInstanceGuard later(path("run2"), nullptr);
        QCOMPARE(later.acquire(data()).kind, Kind::HandedOver);
        QCOMPARE(shown.count(), 1);
    }

    // A lock that a live holder has but that gives no hand-over: the later start says so and
    // does not run, within the hand-over time.
    void liveHolderWithoutHandOverIsNamed_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<QString>("reason");
        QTest::newRow("its socket is gone") << "no socket"
                                            << "does not answer";
        QTest::newRow("it listens but never answers") << "silent"
                                                      << "does not answer";
        QTest::newRow("it could not listen") << "no server"
                                             << "does not answer";
        QTest::newRow("it never wrote a record") << "no record"
                                                 << "does not answer";
        QTest::newRow("it runs on another host") << "other host"
                                                 << "host elsewhere.example";
        // Only the user's own socket is asked to show the window.
        QTest::newRow("a plain file where its socket is") << "file"
                                                          << "is not this user's";
        QTest::newRow("another user's socket") << "foreign socket"
                                               << "is not this user's";
    }

    void liveHolderWithoutHandOverIsNamed()
    {
        QFETCH(QString, holder);
        QFETCH(QString, reason);
        QLocalServer silent;
        InstanceRecord record{4242, ownHost(), path("run1/none.socket")};
        if (holder == QLatin1String("silent")) {
            QVERIFY(silent.listen(path("run1/silent.socket")));
            record.server = silent.fullServerName();
        } else if (holder == QLatin1String("no server")) {
            record.server.clear();
        } else if (holder == QLatin1String("other host")) {
            record.host = QStringLiteral("elsewhere.example");
        } else if (holder == QLatin1String("file")) {
            QVERIFY(writeFile(record.server, "show\n"));
        } else if (holder == QLatin1String("foreign socket")) {
            if (::getuid() != 0)
                QSKIP("only root can give a socket to another user");
            QVERIFY(silent.listen(path("run1/foreign.socket")));
            record.server = silent.fullServerName();
            QVERIFY(::chown(QFile::encodeName(record.server).constData(), 65534, 65534) == 0);
        }
        InstanceLock lock;
        QCOMPARE(lock.tryTake(lockPath()).state, InstanceLock::State::Taken);
        if (holder != QLatin1String("no record"))
            QVERIFY(lock.write(record.toBytes()));

        LocalInstanceGuard guard(path("run2"), nullptr, 400);
        QElapsedTimer took;
        took.start();
        const InstanceGuard::Outcome outcome = guard.acquire(data());
        QCOMPARE(outcome.kind, Kind::Refused);
        QCOMPARE(outcome.lockFile, lockPath());
        QVERIFY2(outcome.reason.contains(reason), qPrintable(outcome.reason));
        QVERIFY(RefusedMessage(outcome).startsWith(
            QStringLiteral("Kestrin seems to be running already (lock file %1: ").arg(lockPath())));
        QVERIFY2(took.elapsed() < 5000, "the later start waits only the hand-over time");
        QVERIFY(QFile::exists(lockPath()));
    }

    // A data folder that cannot hold a lock (missing, or a file in its place) still gets one
    // instance: the lock goes to the runtime folder, named after the data file.
    void dataFolderWithoutRoomLocksInTheRuntimeFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("missing") << "missing/deeper/";
        QTest::newRow("a file in its place") << "plain.txt/";
    }

    void dataFolderWithoutRoomLocksInTheRuntimeFolder()
    {
        QFETCH(QString, folder);
        QVERIFY(writeFile(path("plain.txt"), "x"));
        const QString dataDirectory = path(folder);
        LocalInstanceGuard first(path("run1"), nullptr);
        QCOMPARE(first.acquire(dataDirectory).kind, Kind::Acquired);
        QCOMPARE(first.lockFilePath(), first.runtimeLockPath(dataDirectory));
        QVERIFY(first.lockFilePath().startsWith(path("run1")));
        QSignalSpy shown(&first, &InstanceGuard::showRequested);

        LocalInstanceGuard second(path("run1"), nullptr);
        QCOMPARE(second.acquire(dataDirectory).kind, Kind::HandedOver);
        QCOMPARE(shown.count(), 1);
        LocalInstanceGuard other(path("run1"), nullptr);
        QCOMPARE(other.acquire(data()).kind, Kind::Acquired);
    }

    // Without a private runtime folder nothing goes to a name in the temporary folder that
    // someone else could have taken first: the socket is in a folder of this run's own, made
    // afresh, and a lock with no place beside the data file is refused with a word.
    void withoutRuntimeFolderNothingIsGuessable()
    {
        const QString tmp = path("tmp");
        QVERIFY(QDir().mkpath(tmp));
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(tmp));
        const auto restore = qScopeGuard([&] { qputenv("TMPDIR", oldTmp); });

        auto first = std::make_unique<LocalInstanceGuard>(QString(), nullptr);
        QCOMPARE(first->acquire(data()).kind, Kind::Acquired);
        const QString folder = QFileInfo(first->serverName()).absolutePath();
        QCOMPARE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QFileInfo(folder).fileName()});
        QVERIFY(QFileInfo(folder).fileName().startsWith(QStringLiteral("kestrin-")));
        struct stat st
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(folder).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(st.st_mode & 0777, 0700u);

        // Each run has its own; a later start finds the first through the lock all the same.
        QVERIFY(QDir().mkpath(path("other")));
        LocalInstanceGuard other(QString(), nullptr);
        QCOMPARE(other.acquire(path("other/")).kind, Kind::Acquired);
        QVERIFY(QFileInfo(other.serverName()).absolutePath() != folder);
        QSignalSpy shown(first.get(), &InstanceGuard::showRequested);
        LocalInstanceGuard second(QString(), nullptr);
        QCOMPARE(second.acquire(data()).kind, Kind::HandedOver);
        QCOMPARE(shown.count(), 1);
        first.reset();
        QVERIFY(!QFileInfo::exists(folder));

        LocalInstanceGuard third(QString(), nullptr);
        const InstanceGuard::Outcome outcome = third.acquire(path("missing/"));
        QCOMPARE(outcome.kind, Kind::Refused);
        QVERIFY(outcome.blocked);
        QCOMPARE(outcome.lockFile, path("missing/kestrin.dat.lock"));
        QVERIFY2(RefusedMessage(outcome).startsWith(
                     QStringLiteral("Kestrin cannot start: the lock file %1 cannot be created: ")
                         .arg(outcome.lockFile)),
                 qPrintable(RefusedMessage(outcome)));
        QVERIFY(RefusedMessage(outcome).endsWith(
            QStringLiteral(", and without a private runtime folder (XDG_RUNTIME_DIR) there is no "
                           "other place for it.")));
        QVERIFY(third.runtimeLockPath(path("missing/")).isEmpty());
    }

    // A command hands its request to the running instance and gets its reply back whole, also
    // a large one with line breaks in it, also one that comes later.
    void aCommandGoesToTheRunningInstance()
    {
        LocalInstanceGuard running(path("run1"), nullptr);
        QCOMPARE(running.acquire(data()).kind, Kind::Acquired);
        QList<QByteArray> received;
        connect(&running, &InstanceGuard::requestReceived, this,
                [&](const QByteArray &request, const InstanceGuard::Reply &reply,
                    const InstanceGuard::StillWanted &wanted) {
                    received << request;
                    QVERIFY(wanted());
                    QTimer::singleShot(50, this, [reply, request] { reply("got " + request); });
                });
        const QByteArray request = QByteArray(300000, 'a') + "\nshow\n" + QByteArray(10, 'b');
        LocalInstanceGuard command(path("run2"), nullptr);
        const InstanceGuard::Outcome outcome = command.acquireForCommand(data(), request);
        QCOMPARE(outcome.kind, Kind::HandedOver);
        QCOMPARE(outcome.reply, "got " + request);
        QCOMPARE(received, QList<QByteArray>{request});
    }

    // One that is not answered in time is refused, and the instance then sees that nobody waits
    // for the answer any more.
    void anUnansweredCommandIsRefused()
    {
        LocalInstanceGuard running(path("run1"), nullptr);
        QCOMPARE(running.acquire(data()).kind, Kind::Acquired);
        InstanceGuard::StillWanted wanted;
        connect(&running, &InstanceGuard::requestReceived, this,
                [&](const QByteArray &, const InstanceGuard::Reply &,
                    const InstanceGuard::StillWanted &w) { wanted = w; });
        LocalInstanceGuard command(path("run2"), nullptr);
        const InstanceGuard::Outcome outcome = command.acquireForCommand(data(), "{}", 300);
        QCOMPARE(outcome.kind, Kind::Refused);
        QVERIFY(outcome.reason.contains(QStringLiteral("does not answer")));
        QVERIFY(wanted);
        QTRY_VERIFY(!wanted());
    }

    // One whose sender gave up before the instance came to read it (the instance was stopped,
    // or busy for longer than the sender waits) is not wanted when it is read: the sender has
    // already said that it was refused.
    void aCommandGivenUpBeforeItIsReadIsNotWanted()
    {
        LocalInstanceGuard running(path("run1"), nullptr);
        QCOMPARE(running.acquire(data()).kind, Kind::Acquired);
        std::optional<bool> wantedWhenRead;
        connect(&running, &InstanceGuard::requestReceived, this,
                [&](const QByteArray &, const InstanceGuard::Reply &,
                    const InstanceGuard::StillWanted &wanted) { wantedWhenRead = wanted(); });
        // The command waits on a thread of its own while this one, the instance's, runs no events.
        InstanceGuard::Outcome outcome;
        std::thread sender([&] {
            LocalInstanceGuard command(path("run2"), nullptr);
            outcome = command.acquireForCommand(data(), "{}", 300);
        });
        sender.join();
        QCOMPARE(outcome.kind, Kind::Refused);
        QTRY_VERIFY(wantedWhenRead.has_value());
        QVERIFY(!*wantedWhenRead);
    }

    // Without a running instance the command takes the lock itself, offering no hand-over: a
    // start meanwhile waits for it, and runs once it is done.
    void withoutAnInstanceTheCommandHoldsTheLock()
    {
        auto command = std::make_unique<LocalInstanceGuard>(path("run1"), nullptr);
        QCOMPARE(command->acquireForCommand(data(), "{}").kind, Kind::Acquired);
        QCOMPARE(command->lockFilePath(), lockPath());
        LocalInstanceGuard start(path("run2"), nullptr, 300);
        QCOMPARE(start.acquire(data()).kind, Kind::Refused);
        LocalInstanceGuard second(path("run2"), nullptr, 300);
        QCOMPARE(second.acquireForCommand(data(), "{}").kind, Kind::Refused);
        command.reset();
        QCOMPARE(start.acquire(data()).kind, Kind::Acquired);
    }

    // A request of another user's process is never read, even where the socket lets it in.
    void anotherUsersRequestIsNotAnswered()
    {
#ifdef Q_OS_UNIX
        if (::geteuid() != 0)
            QSKIP("needs root, to connect as another user");
        LocalInstanceGuard running(path("run1"), nullptr);
        QCOMPARE(running.acquire(data()).kind, Kind::Acquired);
        QSignalSpy requests(&running, &InstanceGuard::requestReceived);
        const QByteArray socketPath = QFile::encodeName(running.serverName());
        for (const QString &dir : {m_dir->path(), path("run1")})
            QVERIFY(::chmod(QFile::encodeName(dir).constData(), 0755) == 0);
        QVERIFY(::chmod(socketPath.constData(), 0777) == 0);

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            // As nobody: 0 when the connection ends without a byte of answer.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(10);
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            ::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
                ::_exit(11);
            const char request[] = "request 2\n{}show\n";
            if (::write(fd, request, sizeof request - 1) < 0)
                ::_exit(12);
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                ::_exit(13);
            char answer[16];
            ::_exit(::read(fd, answer, sizeof answer) > 0 ? 14 : 0);
        }
        int status = -1;
        while (::waitpid(child, &status, WNOHANG) == 0)
            QTest::qWait(20);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        QCOMPARE(requests.count(), 0);
#else
        QSKIP("the pipe's access rights keep other users out");
#endif
    }

private:
    QString path(const QString &sub) const
    {
        return m_dir->path() + u'/' + sub;
    }
    QString data() const
    {
        return path(QStringLiteral("data/"));
    }
    QString lockPath() const
    {
        return path(QStringLiteral("data/kestrin.dat.lock"));
    }

    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
