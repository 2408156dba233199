#include "safefile.h"

#include <QFile>
#include <QFileInfo>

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

} // namespace kestrin
