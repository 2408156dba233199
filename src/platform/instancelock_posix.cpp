// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instancelock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/vfs.h>
#endif

namespace kestrin {

namespace {

constexpr qsizetype RecordLimit = 4096;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray readAt(int fd)
{
    QByteArray bytes(RecordLimit, Qt::Uninitialized);
    const ssize_t n = ::pread(fd, bytes.data(), size_t(bytes.size()), 0);
    bytes.resize(n > 0 ? qsizetype(n) : 0);
    return bytes;
}

// Locks there may be local to each client (a mount without locking), so the kernel's word on
// another machine's run is not final.
bool onNetworkFileSystem(int fd)
{
#ifdef Q_OS_LINUX
    struct statfs fs
    {
    };
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x5346414FUL: // AFS
    case 0x00C36400UL: // Ceph
        return true;
    default:
        return false;
    }
#else
    Q_UNUSED(fd);
    return false;
#endif
}

// "belongs to another user (bob)", by the name where the system knows one.
QString belongsTo(uid_t owner)
{
    QString name;
    if (const struct passwd *entry = ::getpwuid(owner))
        name = QString::fromLocal8Bit(entry->pw_name);
    return QStringLiteral("belongs to another user (%1)")
        .arg(name.isEmpty() ? QStringLiteral("user id %1").arg(owner) : name);
}

} // namespace

InstanceLock::~InstanceLock()
{
    release();
}

bool InstanceLock::isTaken() const
{
    return m_fd >= 0;
}

InstanceLock::Attempt InstanceLock::tryTake(const QString &path)
{
    release();
    const QByteArray native = QFile::encodeName(path);
    // Each round clears one thing out of the way; more than a few means something keeps
    // putting it back.
    for (int round = 0; round < 5; ++round) {
        const int fd =
            ::open(native.constData(),
                   O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd < 0) {
            const int error = errno;
            struct stat st
            {
            };
            if (::lstat(native.constData(), &st) != 0 ||
                error == EROFS) // the folder cannot take it
                return {State::NoPlace,
                        {},
                        QStringLiteral("cannot be created: %1").arg(errorText(error))};
            // No live instance has its lock in a link or a folder.
            if (S_ISLNK(st.st_mode)) {
                if (::unlink(native.constData()) == 0)
                    continue;
                return {State::Stuck, {}, QStringLiteral("is a link that cannot be removed")};
            }
            if (S_ISDIR(st.st_mode)) {
                if (::rmdir(native.constData()) == 0)
                    continue;
                return {State::Stuck, {}, QStringLiteral("is a folder")};
            }
            if (st.st_uid != ::getuid())
                return {State::Foreign, {}, belongsTo(st.st_uid)};
            // Our own file with its permissions taken away: still ours to lock.
            if ((error == EACCES || error == EPERM) && S_ISREG(st.st_mode) &&
                (st.st_mode & 0600) != 0600 && ::chmod(native.constData(), 0600) == 0)
                continue;
            return {State::Stuck, {}, QStringLiteral("cannot be opened: %1").arg(errorText(error))};
        }
        struct stat opened
        {
        };
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            // A pipe, socket or device node is nobody's lock.
            ::close(fd);
            if (::unlink(native.constData()) == 0)
                continue;
            return {State::Stuck,
                    {},
                    QStringLiteral("is neither a file nor a folder and cannot be removed")};
        }
        // Someone else's file, however open its mode: whoever holds it, its record is not to be
        // believed, and a record of ours in it could be rewritten by its owner.
        if (opened.st_uid != ::getuid()) {
            ::close(fd);
            return {State::Foreign, {}, belongsTo(opened.st_uid)};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                Attempt held{State::Held, readAt(fd), {}, onNetworkFileSystem(fd)};
                ::close(fd);
                return held;
            }
            ::close(fd);
            return {State::NoPlace,
                    {}, // no locking on this file system
                    QStringLiteral("cannot be locked there: %1").arg(errorText(error))};
        }
        // Between the open and the lock the file may have been removed by a run that ended.
        struct stat now
        {
        };
        if (::stat(native.constData(), &now) != 0 || now.st_dev != opened.st_dev ||
            now.st_ino != opened.st_ino) {
            ::close(fd);
            continue;
        }
        // A file left by someone else's hand keeps its mode; the record is for this user only.
        ::fchmod(fd, 0600);
        m_fd = fd;
        m_path = path;
        return {State::Taken, readAt(fd), {}, onNetworkFileSystem(fd)};
    }
    return {State::Stuck, {}, QStringLiteral("keeps changing")};
}

bool InstanceLock::write(const QByteArray &record)
{
    if (m_fd < 0 || ::ftruncate(m_fd, 0) != 0)
        return false;
    return ::pwrite(m_fd, record.constData(), size_t(record.size()), 0) == record.size();
}

void InstanceLock::abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

void InstanceLock::release()
{
    if (m_fd < 0)
        return;
    // Removed while still held, so a later start never takes a file that is about to go.
    const QByteArray native = QFile::encodeName(m_path);
    struct stat mine
    {
    };
    struct stat now
    {
    };
    if (::fstat(m_fd, &mine) == 0 && ::stat(native.constData(), &now) == 0 &&
        mine.st_dev == now.st_dev && mine.st_ino == now.st_ino)
        ::unlink(native.constData());
    abandon();
}

QString instanceUserTag()
{
    return QString::number(::getuid());
}

bool pathsIgnoreCase()
{
    return false;
}

QString instanceServerName(const QString &folder, const QString &plainName)
{
    // sockaddr_un holds little more than 100 bytes. A plain name would be a socket in the
    // temporary folder, where anyone could have taken it first: none then.
    if (folder.isEmpty())
        return {};
    const QString socketPath = QDir(folder).filePath(plainName + QStringLiteral(".socket"));
    return QFile::encodeName(socketPath).size() < 100 ? socketPath : QString();
}

bool serverIsStrangers(const QString &serverName)
{
    // A name without a folder is one in the temporary folder, as QLocalSocket reads it.
    const QString path =
        serverName.startsWith(u'/') ? serverName : QDir(QDir::tempPath()).filePath(serverName);
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false; // nothing there: nobody to answer
    return !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid();
}

std::unique_ptr<QTemporaryDir> makeRunFolder()
{
    auto folder = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("kestrin-XXXXXX")));
    if (!folder->isValid())
        return nullptr;
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(folder->path()).constData(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
        return nullptr;
    return folder;
}

bool peerIsUser(qintptr socketDescriptor)
{
#ifdef SO_PEERCRED
    struct ucred peer
    {
    };
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        return false;
    return peer.uid == ::getuid();
#else
    uid_t uid = 0;
    gid_t gid = 0;
    return ::getpeereid(int(socketDescriptor), &uid, &gid) == 0 && uid == ::getuid();
#endif
}

bool peerHasLeft(qintptr socketDescriptor)
{
#ifdef POLLRDHUP
    constexpr short Closed = POLLRDHUP | POLLHUP;
#else
    constexpr short Closed = POLLHUP;
#endif
    pollfd end{int(socketDescriptor), Closed, 0};
    return ::poll(&end, 1, 0) == 1 && (end.revents & (Closed | POLLNVAL)) != 0;
}

} // namespace kestrin
