// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <QDir>
#include <QStandardPaths>

namespace kestrin {

QString runtimeDirectory()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || !QDir().mkpath(dir))
        dir = QDir::tempPath();
    return dir;
}

QString defaultDataDirectory()
{
    const QString directory =
        xdgDirectory("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/kestrin");
    QDir().mkpath(directory);
    return withTrailingSeparator(directory);
}

} // namespace kestrin
