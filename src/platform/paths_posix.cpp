// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {

QString runtimeDirectory()
{
    // Only a folder nobody else may enter keeps the sockets in it to the user. The temporary
    // folder, and names made up in it (as Qt falls back to /tmp/runtime-<user>), are anyone's to
    // take first.
    const QByteArray dir = qgetenv("XDG_RUNTIME_DIR");
    if (!dir.startsWith('/') || !makePrivateFolder(QFile::decodeName(dir)))
        return {};
    struct stat st
    {
    };
    if (::lstat(dir.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0)
        return {};
    return QDir::cleanPath(QFile::decodeName(dir));
}

QString defaultDataDirectory()
{
    const QString directory =
        xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/kestrin");
    makePrivateFolder(directory);
    return withTrailingSeparator(directory);
}

} // namespace kestrin
