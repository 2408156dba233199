// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/localinstanceguard.h"

#include "platform/instancelock.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

namespace kestrin {

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
const QByteArray ShownReply = QByteArrayLiteral("shown\n");
// A request is a line with its length, then that many bytes; its reply the same.
const QByteArray RequestHeader = QByteArrayLiteral("request ");
const QByteArray ReplyHeader = QByteArrayLiteral("reply ");
const char *const BodyProperty = "kestrinRequestBytes";

QByteArray framed(const QByteArray &header, const QByteArray &body)
{
    return header + QByteArray::number(body.size()) + '\n' + body;
}

// The length in a header line ("request 42\n"), or -1.
qint64 framedLength(const QByteArray &line, const QByteArray &header)
{
    if (!line.startsWith(header) || !line.endsWith('\n'))
        return -1;
    bool ok = false;
    const qint64 n = line.mid(header.size(), line.size() - header.size() - 1).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}
const QByteArray RecordHeader = QByteArrayLiteral("Kestrin instance\n");

QString hostName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

// Short and the same for every path that reaches the same data file.
QString dataFileKey(const QString &dataDirectory)
{
    const QString file = QDir(dataDirectory).filePath(QStringLiteral("kestrin.dat"));
    QString identity = QFileInfo(file).canonicalFilePath();
    if (identity.isEmpty()) {
        const QString directory = QFileInfo(dataDirectory).canonicalFilePath();
        identity = directory.isEmpty() ? QDir::cleanPath(QFileInfo(file).absoluteFilePath())
                                       : QDir(directory).filePath(QStringLiteral("kestrin.dat"));
    }
    if (pathsIgnoreCase())
        identity = identity.toLower();
    return QString::fromLatin1(
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

InstanceGuard::Outcome refused(const QString &path, const QString &reason)
{
    return {InstanceGuard::Outcome::Kind::Refused, path, reason};
}

// Refused with nothing of ours running: reason says what is in the way.
InstanceGuard::Outcome blocked(const QString &path, const QString &reason)
{
    return {InstanceGuard::Outcome::Kind::Refused, path, reason, true};
}

} // namespace

QByteArray InstanceRecord::toBytes() const
{
    return RecordHeader + "pid=" + QByteArray::number(pid) + "\nhost=" + host.toUtf8() +
           "\nserver=" + server.toUtf8() + '\n';
}

InstanceRecord InstanceRecord::parse(const QByteArray &bytes)
{
    InstanceRecord record;
    if (!bytes.startsWith(RecordHeader))
        return record;
    // Only whole lines count: a record still being written is not one yet.
    const qsizetype end = bytes.lastIndexOf('\n');
    for (const QByteArray &line : bytes.left(end).mid(RecordHeader.size()).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0)
            continue;
        const QByteArray key = line.left(eq);
        const QByteArray value = line.mid(eq + 1);
        if (key == "pid")
            record.pid = value.toLongLong();
        else if (key == "host")
            record.host = QString::fromUtf8(value);
        else if (key == "server")
            record.server = QString::fromUtf8(value);
    }
    return record;
}

LocalInstanceGuard::LocalInstanceGuard(QObject *parent)
    : LocalInstanceGuard(runtimeDirectory(), parent)
{
}

LocalInstanceGuard::LocalInstanceGuard(const QString &runtimeDirectory, QObject *parent,
                                       int handOverMs)
    : InstanceGuard(parent), m_runtimeDirectory(runtimeDirectory), m_handOverMs(handOverMs)
{
}

LocalInstanceGuard::~LocalInstanceGuard()
{
    // The socket goes first: a later start that still finds the lock then looks again.
    if (m_server)
        m_server->close();
    m_lock.release();
}

QString LocalInstanceGuard::runtimeLockPath(const QString &dataDirectory) const
{
    if (m_runtimeDirectory.isEmpty())
        return {};
    return QDir(m_runtimeDirectory)
        .filePath(QStringLiteral("kestrin-%1-%2.lock")
                      .arg(instanceUserTag(), dataFileKey(dataDirectory)));
}

InstanceGuard::Outcome LocalInstanceGuard::acquire(const QString &dataDirectory)
{
    return take(dataDirectory, nullptr, 0);
}

InstanceGuard::Outcome LocalInstanceGuard::acquireForCommand(const QString &dataDirectory,
                                                             const QByteArray &request, int replyMs)
{
    return take(dataDirectory, &request, replyMs);
}

InstanceGuard::Outcome LocalInstanceGuard::take(const QString &dataDirectory,
                                                const QByteArray *request, int replyMs)
{
    if (m_lock.isTaken())
        return {Outcome::Kind::Acquired, m_lockPath, {}};

    const QString plainName =
        QStringLiteral("kestrin-%1-%2").arg(instanceUserTag(), dataFileKey(dataDirectory));

    const QString ownHost = hostName();
    const QDeadlineTimer deadline(m_handOverMs);
    QString path = QDir(dataDirectory).filePath(QString::fromLatin1(LockFileName));
    bool standIn = false;
    while (true) {
        m_lockPath = path;
        const InstanceLock::Attempt attempt = m_lock.tryTake(path);
        const InstanceRecord holder = InstanceRecord::parse(attempt.previous);
        QString reason;
        switch (attempt.state) {
        case InstanceLock::State::NoPlace:
            if (!standIn && !m_runtimeDirectory.isEmpty()) {
                standIn = true;
                path = runtimeLockPath(dataDirectory);
                continue;
            }
            // The temporary folder is no place for it: anyone could take its name first.
            if (!standIn)
                return blocked(path, attempt.reason +
                                         QStringLiteral(", and without a private runtime folder "
                                                        "(XDG_RUNTIME_DIR) there is no other "
                                                        "place for it"));
            return blocked(path, attempt.reason);
        case InstanceLock::State::Stuck:
        case InstanceLock::State::Foreign:
            return blocked(path, attempt.reason);
        case InstanceLock::State::Taken:
            if (attempt.networkFileSystem && holder.isValid() && holder.host != ownHost) {
                m_lock.abandon();
                return refused(path, QStringLiteral("written by Kestrin on host %1, whose lock "
                                                    "may not reach this one; remove the file if "
                                                    "Kestrin no longer runs there")
                                         .arg(holder.host));
            }
            // A command's run is over in a moment: later starts wait for it rather than hand
            // anything to it.
            if (!request) {
                m_serverName = socketName(plainName);
                listen();
            }
            m_lock.write(InstanceRecord{QCoreApplication::applicationPid(), ownHost,
                                        m_server ? m_server->fullServerName() : QString()}
                             .toBytes());
            return {Outcome::Kind::Acquired, path, {}};
        case InstanceLock::State::Held:
            if (holder.isValid() && holder.host != ownHost)
                return refused(path, QStringLiteral("held by Kestrin on host %1").arg(holder.host));
            if (holder.isValid()) {
                reason = QStringLiteral("the running Kestrin (process %1) does not answer")
                             .arg(holder.pid);
                if (!holder.server.isEmpty()) {
                    // Only a socket of the user's own, with the user's own program on it, is
                    // asked: anyone else's would answer to make this start end unseen.
                    const QString stranger =
                        QStringLiteral("%1, the socket it names, is not this user's")
                            .arg(holder.server);
                    if (serverIsStrangers(holder.server))
                        return refused(path, stranger);
                    const int wait =
                        request ? replyMs : int(qMax<qint64>(deadline.remainingTime(), 200));
                    Outcome handed{Outcome::Kind::HandedOver, path, {}};
                    const Answer answer = request
                                              ? ask(holder.server, wait,
                                                    framed(RequestHeader, *request), &handed.reply)
                                              : ask(holder.server, wait, ShowRequest, nullptr);
                    if (answer == Answer::Answered)
                        return handed;
                    if (answer == Answer::Stranger)
                        return refused(path, stranger);
                    if (answer == Answer::Silent)
                        return refused(path, reason);
                }
            } else {
                reason = QStringLiteral("held by a program that does not answer");
            }
            // Either it is still writing its record or it is on its way out: look again.
            if (deadline.hasExpired())
                return refused(path, reason);
            QThread::msleep(50);
            continue;
        }
    }
}

QString LocalInstanceGuard::socketName(const QString &plainName)
{
    const QString shared = instanceServerName(m_runtimeDirectory, plainName);
    if (!shared.isEmpty())
        return shared;
    // No private runtime folder, or one too deep for a socket's name: a folder of this run's own.
    if (!m_ownFolder)
        m_ownFolder = makeRunFolder();
    return m_ownFolder ? instanceServerName(m_ownFolder->path(), QStringLiteral("kestrin"))
                       : QString();
}

void LocalInstanceGuard::listen()
{
    if (m_serverName.isEmpty())
        return; // later starts are told that this one does not answer
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket of this name belongs to a run that has ended.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        // Without the socket this instance still runs; later starts just cannot reach it.
        m_server.reset();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A request can add a reminder that opens a program: only this user may make one.
            if (!peerIsUser(socket->socketDescriptor())) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
}

void LocalInstanceGuard::readRequest(QLocalSocket *socket)
{
    while (socket->state() == QLocalSocket::ConnectedState) {
        // The body of a request whose header has been read.
        const qint64 expected = socket->property(BodyProperty).toLongLong();
        if (expected > 0) {
            if (socket->bytesAvailable() < expected)
                return;
            socket->setProperty(BodyProperty, QVariant());
            const QByteArray request = socket->read(expected);
            QPointer<QLocalSocket> sender(socket);
            // The socket reads as connected until its end has been read, which comes after the
            // request: a sender that gave up before the request was read has left all the same.
            const auto waiting = [sender] {
                return sender && sender->state() == QLocalSocket::ConnectedState &&
                       !peerHasLeft(sender->socketDescriptor());
            };
            Q_EMIT requestReceived(
                request,
                [sender, waiting](const QByteArray &reply) {
                    if (!waiting())
                        return;
                    sender->write(framed(ReplyHeader, reply));
                    sender->flush();
                },
                waiting);
            continue;
        }
        if (!socket->canReadLine()) {
            // Anything else that is not a short line is no request of ours.
            if (socket->bytesAvailable() > 64)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(64);
        if (line == ShowRequest) {
            // The answer first: it tells the later start that someone is here, whatever
            // showing the window then takes.
            socket->write(ShownReply);
            socket->flush();
            Q_EMIT showRequested();
            continue;
        }
        if (!line.startsWith(RequestHeader))
            continue; // no request of ours
        const qint64 length = framedLength(line, RequestHeader);
        if (length <= 0 || length > MaxRequestBytes) {
            socket->abort();
            return;
        }
        socket->setProperty(BodyProperty, length);
    }
}

LocalInstanceGuard::Answer LocalInstanceGuard::ask(const QString &serverName, int waitMs,
                                                   const QByteArray &message, QByteArray *reply)
{
    // An event loop, not blocking waits: the instance asked may live in this very thread.
    QLocalSocket socket;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    Answer answer = Answer::Silent;
    bool done = false;
    qint64 replyLength = -1;
    const auto finish = [&](Answer result) {
        answer = result;
        done = true;
        loop.quit();
    };
    connect(&socket, &QLocalSocket::connected, &loop, [&] {
        // Whoever listens there hears nothing of this start, nor of a request, unless it runs as
        // this user.
        if (!peerIsUser(socket.socketDescriptor()))
            finish(Answer::Stranger);
        else
            socket.write(message);
    });
    connect(&socket, &QLocalSocket::readyRead, &loop, [&] {
        while (!done) {
            if (replyLength >= 0) {
                if (socket.bytesAvailable() < replyLength)
                    return;
                *reply = socket.read(replyLength);
                finish(Answer::Answered);
                return;
            }
            if (!socket.canReadLine())
                return;
            const QByteArray line = socket.readLine(64);
            if (!reply) {
                if (line == ShownReply)
                    finish(Answer::Answered);
                continue;
            }
            replyLength = framedLength(line, ReplyHeader);
            if (replyLength < 0)
                finish(Answer::Silent);
        }
    });
    connect(&socket, &QLocalSocket::errorOccurred, &loop, [&] {
        if (!done)
            finish(replyLength >= 0 || socket.state() == QLocalSocket::ConnectedState
                       ? Answer::Silent
                       : Answer::Unreachable);
    });
    connect(&timer, &QTimer::timeout, &loop, [&] {
        if (!done)
            finish(Answer::Silent);
    });
    timer.start(waitMs);
    socket.connectToServer(serverName);
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    socket.abort();
    return answer;
}

} // namespace kestrin
