#include "safefile.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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

} // namespace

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
