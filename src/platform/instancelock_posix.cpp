// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/instancelock.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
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
            if (::lstat(native.constData(), &st) != 0)
                return {State::NoPlace, {}, errorText(error)}; // the folder cannot take the file
            if (error == EROFS)
                return {State::NoPlace, {}, errorText(error)};
            // No live instance has its lock in a link or a folder.
            if (S_ISLNK(st.st_mode)) {
                if (::unlink(native.constData()) == 0)
                    continue;
                return {State::Stuck, {}, QStringLiteral("a link in its place cannot be removed")};
            }
            if (S_ISDIR(st.st_mode)) {
                if (::rmdir(native.constData()) == 0)
                    continue;
                return {
                    State::Stuck, {}, QStringLiteral("a folder in its place cannot be removed")};
            }
            // Our own file with its permissions taken away: still ours to lock.
            if ((error == EACCES || error == EPERM) && S_ISREG(st.st_mode) &&
                st.st_uid == ::getuid() && (st.st_mode & 0600) != 0600 &&
                ::chmod(native.constData(), 0600) == 0)
                continue;
            return {State::Stuck, {}, errorText(error)};
        }
        struct stat opened
        {
        };
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            // A pipe, socket or device node is nobody's lock.
            ::close(fd);
            if (::unlink(native.constData()) == 0)
                continue;
            return {State::Stuck, {}, QStringLiteral("it is not a file and cannot be removed")};
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EWOULDBLOCK) {
                Attempt held{State::Held, readAt(fd), {}, onNetworkFileSystem(fd)};
                ::close(fd);
                return held;
            }
            ::close(fd);
            return {State::NoPlace, {}, errorText(error)}; // no locking on this file system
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
    return {State::Stuck, {}, QStringLiteral("it keeps changing")};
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
    // sockaddr_un holds little more than 100 bytes, so a deep folder falls back to the plain
    // name (in the temporary folder).
    const QString socketPath = QDir(folder).filePath(plainName + QStringLiteral(".socket"));
    return socketPath.toLocal8Bit().size() < 100 ? socketPath : plainName;
}

} // namespace kestrin
