// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"
#include "platform/safefile.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrin {

QString runtimeDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !makePrivateFolder(dir))
        dir = QDir::tempPath();
    return dir;
}

QString defaultDataDirectory()
{
    const QString directory =
        xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/kestrin");
    makePrivateFolder(directory);
    return withTrailingSeparator(directory);
}

} // namespace kestrin
