// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {

namespace {

QString kindReason(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("it is a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("it is a named pipe, not a file");
    if (S_ISSOCK(mode))
        return QStringLiteral("it is a socket, not a file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("it is a device, not a file");
    return QStringLiteral("it is not a regular file");
}

QString errnoReason(int error)
{
    QString text = QString::fromLocal8Bit(std::strerror(error));
    // Put mid-sentence after "cannot be read:", as the rest of the message is.
    if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower())
        text[0] = text.at(0).toLower();
    return text;
}

// A rename that fails where to exists, also when another process makes it in between.
int renameNoReplace(const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // Some file systems do not take the flag; anything else is the answer.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
#endif
    // A second name and then no first one: fails where to exists, as the flag does.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    if (errno == EEXIST)
        return -1;
    // Without hard links (FAT, some network shares) only a look before the rename is left.
    struct stat st;
    if (::lstat(to, &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from, to);
}

bool writeWhole(int fd, const char *data, qint64 size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

} // namespace

void syncFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

bool makePrivateFolder(const QString &folder)
{
    if (folder.isEmpty())
        return false;
    const QString target = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    struct stat st;
    // The missing folders, from the top down; stopping at the first that exists.
    QStringList missing;
    for (QString path = target; ::stat(QFile::encodeName(path).constData(), &st) != 0;) {
        if (errno != ENOENT)
            return false;
        missing.prepend(path);
        const QString parent = QFileInfo(path).path();
        if (parent == path)
            break;
        path = parent;
    }
    for (const QString &path : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(path);
        if (::mkdir(native.constData(), 0700) == 0)
            ::chmod(native.constData(), 0700); // the umask may have taken the owner's rights too
        else if (errno != EEXIST)
            return false;
    }
    return ::stat(QFile::encodeName(target).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool copyToNewFile(const QString &from, const QString &to, QString &why)
{
    QFile source;
    if (!openRegularFileForReading(source, from, why))
        return false;
    const QFileInfo target(to);
    // Hidden, and named as unfinished: a copy cut off by a kill is never taken for a whole one.
    const QString temporary =
        target.absolutePath() + QStringLiteral("/.") + target.fileName() +
        QStringLiteral(".part-%1")
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    const QByteArray nativeTemporary = QFile::encodeName(temporary);
    const int fd = ::open(nativeTemporary.constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        why = errnoReason(errno);
        return false;
    }
    // 0600 also where the umask takes the owner's own rights away.
    ::fchmod(fd, 0600);
    const auto giveUp = [&](const QString &reason) {
        why = reason;
        ::close(fd);
        ::unlink(nativeTemporary.constData());
        return false;
    };
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(piece.data(), piece.size());
        if (got < 0)
            return giveUp(source.errorString());
        if (got == 0)
            break;
        if (!writeWhole(fd, piece.constData(), got))
            return giveUp(errnoReason(errno));
    }
    if (::fsync(fd) != 0)
        return giveUp(errnoReason(errno));
    if (::close(fd) != 0) {
        why = errnoReason(errno);
        ::unlink(nativeTemporary.constData());
        return false;
    }
    if (renameNoReplace(nativeTemporary.constData(), QFile::encodeName(to).constData()) != 0) {
        why = errnoReason(errno);
        ::unlink(nativeTemporary.constData());
        return false;
    }
    syncFolderOf(to);
    return true;
}

bool renameToNewName(const QString &from, const QString &to, QString &why)
{
    const QByteArray nativeFrom = QFile::encodeName(from);
    // The file's own bytes first, where it is a file: the name is worth only what it names.
    struct stat st;
    if (::lstat(nativeFrom.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        const int fd = ::open(nativeFrom.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
    }
    if (renameNoReplace(nativeFrom.constData(), QFile::encodeName(to).constData()) != 0) {
        why = errnoReason(errno);
        return false;
    }
    syncFolderOf(to);
    return true;
}

qint64 allocatedSize(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return qint64(st.st_blocks) * 512;
}

FileIdentity fileIdentity(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    // The change time moves with every write and cannot be set back, so a rewrite that keeps
    // the size and restores the modification time still shows.
    const auto ns = [](const timespec &t) {
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    return {true,           quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
            ns(st.st_mtim), ns(st.st_ctim)};
}

qint64 fileSizeLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return -1;
    return qint64(limit.rlim_cur);
}

QString notRegularFileReason(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return S_ISREG(st.st_mode) ? QString() : kindReason(st.st_mode);
}

bool openRegularFileForReading(QFile &file, const QString &path, QString &why)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st;
    // Looked at before it is opened: opening some devices already does something.
    if (::stat(native.constData(), &st) != 0) {
        why = errnoReason(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = kindReason(st.st_mode);
        return false;
    }
    // Non-blocking, in case it was swapped for a named pipe since the look.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        why = errnoReason(errno);
        return false;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = kindReason(st.st_mode);
        ::close(fd);
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        why = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
}

} // namespace kestrin
