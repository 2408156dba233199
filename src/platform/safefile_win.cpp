// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/safefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

namespace kestrin {

QString notRegularFileReason(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile())
        return QString();
    return info.isDir() ? QStringLiteral("it is a folder, not a file")
                        : QStringLiteral("it is not a regular file");
}

bool openRegularFileForReading(QFile &file, const QString &path, QString &why)
{
    why = notRegularFileReason(path);
    if (!why.isEmpty())
        return false;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
        return false;
    }
    return true;
}

void syncFolderOf(const QString &)
{
    // Windows makes a rename last without being asked.
}

bool makePrivateFolder(const QString &folder)
{
    // No modes here: a new folder takes the access rules of the folder it is made in.
    return QDir().mkpath(folder);
}

bool copyToNewFile(const QString &from, const QString &to, QString &why)
{
    QFile source;
    if (!openRegularFileForReading(source, from, why))
        return false;
    const QFileInfo target(to);
    // A name of its own each time: one left by a copy cut off earlier stays out of the way.
    const QString temporary =
        target.absolutePath() + QStringLiteral("/.") + target.fileName() +
        QStringLiteral(".part-%1")
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    QFile copy(temporary);
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        why = copy.errorString();
        return false;
    }
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(piece.data(), piece.size());
        if (got < 0 || (got > 0 && copy.write(piece.constData(), got) != got)) {
            why = got < 0 ? source.errorString() : copy.errorString();
            copy.remove();
            return false;
        }
        if (got == 0)
            break;
    }
    if (!copy.flush()) {
        why = copy.errorString();
        copy.remove();
        return false;
    }
    copy.close();
    // QFile::rename never replaces an existing file.
    if (!copy.rename(to)) {
        why = copy.errorString();
        copy.remove();
        return false;
    }
    return true;
}

bool renameToNewName(const QString &from, const QString &to, QString &why)
{
    QFile file(from);
    if (QFileInfo::exists(to) || !file.rename(to)) {
        why = QFileInfo::exists(to) ? QStringLiteral("%1 exists already").arg(to)
                                    : file.errorString();
        return false;
    }
    return true;
}

qint64 allocatedSize(const QString &)
{
    return -1;
}

qint64 fileSizeLimit()
{
    return -1;
}

FileIdentity fileIdentity(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // No file number through Qt: a file put in place by a rename has its own creation time.
    const auto ns = [](const QDateTime &t) {
        return t.isValid() ? t.toMSecsSinceEpoch() * 1000000 : 0;
    };
    return {true, 0, 0, info.size(), ns(info.lastModified()), ns(info.birthTime())};
}

} // namespace kestrin
