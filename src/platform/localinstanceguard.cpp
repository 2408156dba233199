#include "localinstanceguard.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#ifdef Q_OS_UNIX
#include <unistd.h>
#else
#include <QRegularExpression>
#endif

namespace kestrin {

namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");

QString userTag()
{
#ifdef Q_OS_UNIX
    return QString::number(::getuid());
#else
    QString name = qEnvironmentVariable("USERNAME");
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("user") : name;
#endif
}

QString defaultDirectory()
{
#ifdef Q_OS_WIN
    // There the runtime location is the home folder itself; the user's temporary folder is
    // just as private and keeps the lock out of sight.
    return QDir::tempPath();
#else
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    return dir;
#endif
}

} // namespace

LocalInstanceGuard::LocalInstanceGuard(QObject *parent)
    : LocalInstanceGuard(defaultDirectory(), parent)
{
}

LocalInstanceGuard::LocalInstanceGuard(const QString &directory, QObject *parent)
    : InstanceGuard(parent),
      m_lockPath(QDir(directory).filePath(QStringLiteral("kestrin-%1.lock").arg(userTag()))),
      m_lock(m_lockPath)
{
#ifdef Q_OS_WIN
    m_serverName = QStringLiteral("kestrin-%1").arg(userTag());
#else
    // A socket path beside the lock stays inside the user's own directory; sockaddr_un holds
    // little more than 100 bytes, so a deep directory falls back to the plain name.
    const QString socketPath =
        QDir(directory).filePath(QStringLiteral("kestrin-%1.socket").arg(userTag()));
    m_serverName = socketPath.toLocal8Bit().size() < 100
                       ? socketPath
                       : QStringLiteral("kestrin-%1").arg(userTag());
#endif
    // Only a dead owner makes the lock stale: an instance that has run for days still holds it.
    m_lock.setStaleLockTime(0);
}

LocalInstanceGuard::~LocalInstanceGuard()
{
    if (m_server)
        m_server->close();
}

bool LocalInstanceGuard::acquire()
{
    if (m_held)
        return true;
    if (m_lock.tryLock(250)) {
        m_held = true;
        listen();
        return true;
    }
    if (m_lock.error() == QLockFile::LockFailedError)
        askToShow(m_serverName);
    return false;
}

void LocalInstanceGuard::listen()
{
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket left behind belongs to a run that has ended.
    QLocalServer::removeServer(m_serverName);
    if (!m_server->listen(m_serverName)) {
        // Without the socket this instance still runs; later starts just cannot reach it.
        m_server.reset();
        return;
    }
    connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this,
                    [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
}

void LocalInstanceGuard::readRequest(QLocalSocket *socket)
{
    while (socket->canReadLine()) {
        if (socket->readLine(64) == ShowRequest)
            Q_EMIT showRequested();
    }
    // Anything else that is not a short line is no request of ours.
    if (socket->bytesAvailable() > 64)
        socket->abort();
}

void LocalInstanceGuard::askToShow(const QString &serverName)
{
    // The running instance may have taken the lock an instant ago and not be listening yet.
    const QDeadlineTimer deadline(1000);
    QLocalSocket socket;
    while (true) {
        socket.connectToServer(serverName);
        if (socket.waitForConnected(int(qMax<qint64>(deadline.remainingTime(), 1))))
            break;
        if (deadline.hasExpired())
            return;
        QThread::msleep(50);
    }
    socket.write(ShowRequest);
    // Disconnecting writes out what is still buffered before the connection closes.
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
}

} // namespace kestrin
